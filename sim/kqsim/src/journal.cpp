#include <algorithm>
#include <tuple>

#include "scale_records.h"

namespace kqsim::detail {
namespace {

constexpr std::uint16_t kStatusNotFound = 0x4000;

// A line's place in the journal: date, receipt, line number (the time of
// day is not part of it, so a request for one receipt of a day finds it).
auto placeOf(std::span<const std::uint8_t> b) {
    return std::make_tuple(b[4], b[3], b[2], static_cast<std::uint16_t>(b[0] | b[1] << 8),
                           static_cast<std::uint16_t>(b[7] | b[8] << 8));
}

}  // namespace

void sortJournal(Journal& j) {
    std::stable_sort(j.lines.begin(), j.lines.end(),
                     [](const JournalLine& a, const JournalLine& b) { return placeOf(a) < placeOf(b); });
}

void answerJournal(const Journal& j, const records::Telegram& request, records::Telegram& answer) {
    const auto wanted = placeOf(std::span<const std::uint8_t>(request.Data).first(9));
    auto it = std::find_if(j.lines.begin(), j.lines.end(),
                           [&](const JournalLine& l) { return placeOf(l) >= wanted; });
    const std::size_t max = static_cast<std::size_t>(std::clamp(j.linesPerAnswer, 1, 14));
    std::size_t count = 0;
    for (; it != j.lines.end() && count < max; ++it, ++count) {
        std::copy(it->begin(), it->end(), answer.Data.begin() + static_cast<std::ptrdiff_t>(count * it->size()));
    }
    if (count == 0) {
        answer.Steu = static_cast<std::uint16_t>((answer.Steu & 0x0FFF) | kStatusNotFound);
        answer.Len = 0;
        return;
    }
    answer.Len = static_cast<std::uint16_t>(count * j.lines.front().size());
}

}  // namespace kqsim::detail
