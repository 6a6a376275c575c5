#pragma once
// Merge keys: the key by which the answers of several scales to one read are
// merged (the smallest or the largest wins), and by which a scale keeps its
// records in order for first and next reads. The kind letter of a record ID
// (the first of its attribute letters) names the key's place in the data and
// how two keys compare:
//
//   kind  offset  length  compare
//    B      0       1     numeric
//    W      0       2     numeric
//    L      0       4     numeric
//    N      0       0     bytes (every key equal)
//    K      0      20     bytes
//    X      0      13     bytes
//    E      4      13     bytes
//    T     17      10     bytes
//    Y      0      14     date and time
//
// numeric: the key's bytes little-endian, zero-extended to a signed 32-bit
// number (a 4-byte key with its top bit set is negative); bytes: unsigned
// byte comparison; date and time: each key as the text
// "%02d%02d%02d%02d%05d%04d%06d" of its bytes 3, 2, 1, 0 (signed), the
// signed 32-bit value at byte 4, the signed 16-bit value at byte 8 and the
// signed 32-bit value at byte 10, the two texts compared.
#include <cstdint>

namespace records {

enum class CompareKind { Numeric, Bytes, DateTime };

struct MergeKeyInfo {
    int length = 0;
    int offset = 0;
    CompareKind kind = CompareKind::Bytes;
};

inline constexpr int kMaxMergeKeyLength = 20;
// Record 207 chooses its key by bits 4 to 7 of the request's control word.
inline constexpr std::uint16_t kKenBySelector = 207;

MergeKeyInfo mergeKeyOfKind(char kind);

// The kind letter of a request: `attributeKind` is its record ID's kind
// letter; record 207 takes bits 4 to 7 of the control word instead: 0 L,
// 1 E, 2 T, 3 X, any other value N.
char mergeKindOf(std::uint16_t ken, std::uint16_t steu, char attributeKind);

// The candidate key against the best key: 0 equal, 1 candidate smaller, 2
// candidate larger. Both hold `length` bytes.
int compareMergeKeys(const std::uint8_t* best, const std::uint8_t* candidate, int length, CompareKind kind);

}  // namespace records
