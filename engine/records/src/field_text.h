#pragma once
// The text of one record field as a VL2 line carries it: the one place that
// knows how numbers are padded into their columns and how field codes are
// spelt. The VL2 codec writes every field through these helpers, and the CSV
// to VL2 conversion must use the same ones (never a second copy), so a line
// made from a CSV row reads back like a line the codec made itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace records::field_text {

// Field codes that kinds A and W carry besides numbers.
inline constexpr int kCodeSB = 100;
inline constexpr int kCodeVV = 101;
inline constexpr int kCodeIN = 102;
inline constexpr int kCodeMax = 200;

// "0" characters inserted after a leading minus sign until the text is
// `width` long ("-12" in 5 is "-0012"); a longer text is unchanged.
std::string zeroPadNumber(std::string_view text, std::size_t width);

// Exactly `width` characters: conversions r and R pad a number with zeros
// (zeroPadNumber), every other conversion appends blanks; a longer text keeps
// its first characters.
std::string fitField(std::string_view text, std::size_t width, char conversion);

// The name of a field code: "SB", "VV", "IN" for 100 to 102, else empty.
std::string_view codeName(int code);
// ... and back: "SB" or "0SB" 100, "VV" or "0VV" 101, "IN" or "0IN" 102.
std::optional<int> namedCode(std::string_view text);

// A number column of a CSV command line as the VL2 line carries it: blanks
// around it and a leading "+" dropped. The VL2 reader skips what stands
// before a number only when it is not a digit, and the zero padding would
// put digits there: "0+12" and "0 -12" would read as 0.
std::string numberColumn(std::string_view column);

// Kind A: "SB", "VV", "IN" (with a leading "0" in record 204) for the codes
// 100 to 102, else the code in hexadecimal (vx_mode 0, codes 1..200) or in
// decimal (other modes, codes 1..99), two digits (three in record 204);
// anything else gives the empty text. Record 200 shows one hex digit.
std::string codeFieldText(int code, std::uint16_t ken, std::int32_t vxMode);

// Kind W, exactly `width` characters: values up to the maximum zero-padded;
// the codes 100 to 102 as "SB", "VV", "IN" (a leading "0" for widths other
// than 2); 103 to 200 as "0" characters and the byte with that code; any
// larger value the field's default, zero-padded, so the line keeps its length.
std::string wordFieldText(std::uint32_t value, std::size_t width, int defaultValue, std::int32_t maximum);

// A double as at most 6 significant digits, right-aligned in at least 8
// characters ("%8.*f"); false (text untouched) when the value has more than 6
// integer digits.
bool formatDouble(double value, std::string& text);

// Upper-case hexadecimal of `value`, zero-padded on the left to `digits`.
std::string hexUpper(std::uint32_t value, int digits);

}  // namespace records::field_text
