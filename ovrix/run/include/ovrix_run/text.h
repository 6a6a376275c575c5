#pragma once
// Small text helpers shared by every module of Ovrix.
#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

namespace ovrix {

// printf into a string; the formats are the program's own texts.
[[gnu::format(printf, 1, 2)]] std::string strf(const char* format, ...);
std::string vstrf(const char* format, va_list args);

// The text cut to n characters or padded with blanks to n.
std::string padTo(std::string_view text, std::size_t n);
// At most n characters of the text.
std::string cutTo(std::string_view text, std::size_t n);

// trim_len: from the last of the first `length` characters down to the
// second, the first with a code from 33 to 126 ends the scan and gives its
// position + 1; 0 when there is none (the first character is never looked
// at). Characters of 128 and above count as blanks.
std::size_t trim_len(std::string_view text, std::size_t length);

}  // namespace ovrix
