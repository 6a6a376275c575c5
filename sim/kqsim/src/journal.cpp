#include <algorithm>
#include <tuple>

#include "scale_records.h"

namespace kqsim::detail {
namespace {

constexpr std::uint16_t kStatusNotFound = 0x4000;
// A request's position: the first 9 bytes of a line (receipt, date, time,
// line number).
constexpr std::size_t kPositionBytes = 9;

// A line's place in the journal: date, receipt, line number (the time of
// day is not part of it, so a request for one receipt of a day finds it).
auto placeOf(std::span<const std::uint8_t> b) {
    return std::make_tuple(b[4], b[3], b[2], static_cast<std::uint16_t>(b[0] | b[1] << 8),
                           static_cast<std::uint16_t>(b[7] | b[8] << 8));
}

// The lines [first, first + count) of the journal into the answer; none
// gives the not-found status.
void answerLines(const Journal& j, std::size_t first, std::size_t count, records::Telegram& answer) {
    const std::size_t end = std::min(j.lines.size(), first + count);
    std::size_t n = 0;
    for (std::size_t i = first; i < end; ++i, ++n) {
        std::copy(j.lines[i].begin(), j.lines[i].end(),
                  answer.Data.begin() + static_cast<std::ptrdiff_t>(n * j.lines[i].size()));
    }
    if (n == 0) {
        answer.Steu = static_cast<std::uint16_t>((answer.Steu & 0x0FFF) | kStatusNotFound);
        answer.Len = 0;
        return;
    }
    answer.Len = static_cast<std::uint16_t>(n * j.lines.front().size());
}

}  // namespace

void sortJournal(Journal& j) {
    std::stable_sort(j.lines.begin(), j.lines.end(),
                     [](const JournalLine& a, const JournalLine& b) { return placeOf(a) < placeOf(b); });
}

void answerJournal(Journal& j, JournalFault fault, const records::Telegram& request, records::Telegram& answer) {
    const std::size_t max = static_cast<std::size_t>(std::clamp(j.linesPerAnswer, 1, 14));
    const int answerNo = j.answers++;
    switch (fault) {
        case JournalFault::Alternating:
            answerLines(j, static_cast<std::size_t>(answerNo % 2) * max, max, answer);
            return;
        case JournalFault::Endless: {
            JournalLine line = j.lines.empty() ? JournalLine{} : j.lines.front();
            std::copy_n(request.Data.begin(), kPositionBytes, line.begin());
            std::copy(line.begin(), line.end(), answer.Data.begin());
            answer.Len = static_cast<std::uint16_t>(line.size());
            return;
        }
        case JournalFault::None: break;
    }
    const auto wanted = placeOf(std::span<const std::uint8_t>(request.Data).first(kPositionBytes));
    const auto it =
        std::find_if(j.lines.begin(), j.lines.end(), [&](const JournalLine& l) { return placeOf(l) >= wanted; });
    answerLines(j, static_cast<std::size_t>(it - j.lines.begin()), max, answer);
}

}  // namespace kqsim::detail
