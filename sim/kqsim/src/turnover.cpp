/*
 * Compares the selector bytes that tell turnover records of one merge key apart, for IDs without
 * selector bytes always finding a match.
 */
#include "scale_records.h"

namespace kqsim::detail {
namespace {

// These are positions in the record data, not values.
constexpr std::uint8_t kWeekdayByte[] = {1};
constexpr std::uint8_t kKindByte[] = {2};

}  // namespace

std::span<const std::uint8_t> turnoverSelector(std::uint16_t ken) {
    if (ken == 405) return kWeekdayByte;
    if (ken == 406) return kKindByte;
    return {};
}

bool turnoverMatches(const Record& r, const records::Telegram& request) {
    for (std::uint8_t at : turnoverSelector(request.Ken)) {
        // A record too short to reach the position counts as holding 0 there.
        const std::uint8_t have = at < r.data.size() ? r.data[at] : 0;
        if (have != request.Data[at]) return false;
    }
    return true;
}

bool sameSelector(const Record& a, const Record& b) {
    for (std::uint8_t at : turnoverSelector(a.ken)) {
        const std::uint8_t x = at < a.data.size() ? a.data[at] : 0;
        const std::uint8_t y = at < b.data.size() ? b.data[at] : 0;
        if (x != y) return false;
    }
    return true;
}

}  // namespace kqsim::detail
