#pragma once
// Code page 1252 (the ANSI code page of the suite's texts) and UTF-16, both
// ways; bytes without a character map to the code point of the same
// number, so the round trip is exact. The wrapper keeps its data path as
// UTF-16 with these; the windows show 8-bit texts through them.
#include <string>
#include <string_view>

namespace wrapper {

std::u16string ansiToUtf16(std::string_view text);
std::string utf16ToAnsi(std::u16string_view text);

}  // namespace wrapper
