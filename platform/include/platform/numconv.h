#pragma once
// Number conversions as the 32-bit Windows C run time performs them. The
// stored files and the peers were written against that run time, so its
// saturation rules are part of the formats.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// atoi/atol: leading white space, an optional sign, decimal digits; 0 when
// there are none. Saturates at INT32_MAX / INT32_MIN ("4294967297" reads as
// 2147483647).
std::int32_t atoi32(std::string_view text);
inline std::int32_t atoi32(const char* text) { return text ? atoi32(std::string_view(text)) : 0; }

// strtol with 32-bit long. `consumed` (optional) receives the number of
// characters used, 0 when no number was read.
std::int32_t strtol32(std::string_view text, int base, std::size_t* consumed = nullptr);

// strtoul with 32-bit unsigned long: saturates at 0xFFFFFFFF, and a leading
// minus negates the result modulo 2^32 ("-1" is 0xFFFFFFFF).
std::uint32_t strtoul32(std::string_view text, int base, std::size_t* consumed = nullptr);

// "%ld"/"%d" of a 32-bit value.
std::string decimal(std::int64_t v);

}  // namespace platform
