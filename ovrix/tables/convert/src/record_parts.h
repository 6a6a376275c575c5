#pragma once
// What the two record converters share: bounded views into a record or a
// block, the "ECO1" test, and the progress line of a converted record.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "ovrix_run/run.h"
#include "tables/table_format.h"

namespace ovrix::convert {

// The part of `bytes` from `at` on, at most `n` bytes long; empty past the end.
inline std::span<const std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t n) {
    if (at >= bytes.size()) return {};
    return bytes.subspan(at, std::min(n, bytes.size() - at));
}
inline std::span<std::uint8_t> writable(std::span<std::uint8_t> bytes, std::size_t at, std::size_t n) {
    if (at >= bytes.size()) return {};
    return bytes.subspan(at, std::min(n, bytes.size() - at));
}

// The "ECO1" code of a type S scale, which the two scale generations lay out
// differently.
bool isEco1(const Run& run, const tables::tbl_field& f);

// The first three key fields of width 2 or 4 of a record, for the message.
struct KeyValues {
    std::array<std::int32_t, 3> value{};
    std::size_t count = 0;
    void note(const tables::tbl_field& f, std::size_t width, std::int64_t v) {
        if (f.key && (width == 2 || width == 4) && count < value.size()) value[count++] = static_cast<std::int32_t>(v);
    }
};

// A converted record on the console, from console print level 1; level 2
// shows its counters and keys.
void showRecord(Run& run, std::int32_t maxrec, std::int32_t ablk, std::uint32_t arec, const KeyValues& keys);

}  // namespace ovrix::convert
