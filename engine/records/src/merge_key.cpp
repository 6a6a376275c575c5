/*
 * Compares the raw keys of two records to tell which one is lower. mergeKindOf picks a kind letter
 * from ken and steu, mergeKeyOfKind turns such a letter into a key length, a second number and a
 * compare kind, and compareMergeKeys applies a length and kind to two keys. Nothing is kept
 * between calls.
 */
#include "records/merge_key.h"

#include <cstdio>
#include <cstring>

namespace records {

namespace {

std::int32_t numericKey(const std::uint8_t* key, int length) {
    std::uint32_t v = 0;
    // The lowest byte comes first, so the loop starts at the top index: bytes 34 12 (hex) give
    // 0x1234.
    for (int i = length; i-- > 0;) v = v << 8 | key[i];
    // Signed: the 4-byte keys of the scales compare as 32-bit numbers.
    return static_cast<std::int32_t>(v);
}

std::int32_t i32At(const std::uint8_t* k, int at) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(k[at]) | static_cast<std::uint32_t>(k[at + 1]) << 8 |
                                     static_cast<std::uint32_t>(k[at + 2]) << 16 |
                                     static_cast<std::uint32_t>(k[at + 3]) << 24);
}

// The 23 (or more, for large values) characters the date-time keys compare by.
struct DateTimeText {
    // Signed and large values can outgrow their padding; the longest case is 16 + 11 + 6 + 11 = 44
    // characters, which still fits.
    char text[64];
    explicit DateTimeText(const std::uint8_t* k) {
        const auto i16 = static_cast<std::int16_t>(k[8] | k[9] << 8);
        std::snprintf(text, sizeof text, "%02d%02d%02d%02d%05d%04d%06d", static_cast<std::int8_t>(k[3]),
                      static_cast<std::int8_t>(k[2]), static_cast<std::int8_t>(k[1]), static_cast<std::int8_t>(k[0]),
                      i32At(k, 4), i16, i32At(k, 10));
    }
};

}  // namespace

MergeKeyInfo mergeKeyOfKind(char kind) {
    switch (kind) {
        case 'B': return {1, 0, CompareKind::Numeric};
        case 'W': return {2, 0, CompareKind::Numeric};
        case 'L': return {4, 0, CompareKind::Numeric};
        case 'K': return {20, 0, CompareKind::Bytes};
        case 'X': return {13, 0, CompareKind::Bytes};
        case 'E': return {13, 4, CompareKind::Bytes};
        case 'T': return {10, 17, CompareKind::Bytes};
        case 'Y': return {14, 0, CompareKind::DateTime};
        default: return {0, 0, CompareKind::Bytes};
    }
}

char mergeKindOf(std::uint16_t ken, std::uint16_t steu, char attributeKind) {
    if (ken != kKenBySelector) return attributeKind;
    static constexpr char kBySelector[] = {'L', 'E', 'T', 'X'};
    const int selector = (steu >> 4) & 0xF;
    // steu 0x0020 gives selector 2, hence 'T'. Selectors 4 to 15 give 'N', for which
    // mergeKeyOfKind returns length 0, and keys of that length compare as equal.
    return selector < 4 ? kBySelector[selector] : 'N';
}

int compareMergeKeys(const std::uint8_t* best, const std::uint8_t* candidate, int length, CompareKind kind) {
    int c = 0;
    if (kind == CompareKind::Numeric) {
        const std::int32_t b = numericKey(best, length), n = numericKey(candidate, length);
        c = n < b ? -1 : n > b ? 1 : 0;
    } else if (kind == CompareKind::DateTime) {
        c = std::strcmp(DateTimeText(candidate).text, DateTimeText(best).text);
    } else if (length > 0) {
        c = std::memcmp(candidate, best, static_cast<std::size_t>(length));
    }
    // c places the candidate relative to best: the result is 0 for equal, 1 for a lower candidate,
    // 2 for a higher one.
    return c == 0 ? 0 : c < 0 ? 1 : 2;
}

}  // namespace records
