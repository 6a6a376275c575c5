#pragma once
// Small text and date helpers of the record formats.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace records {

// Local date and time of platform::clock() as telegram bytes: day, month,
// year % 100 (order 0) or year % 100, month, day (other orders); hour,
// minute, second; weekday Monday 0 .. Sunday 6; daylight-saving flag.
void FillDateBytes(std::span<std::uint8_t, 8> out, int order);

// Mode 'N': right-aligned with '0' characters in front, when shorter than
// width (width below 512); other modes and longer texts come back as given.
std::string PadField(std::string_view text, char mode, std::size_t width);
// Blanks appended up to width; a text as long or longer is unchanged.
std::string PadString(std::string_view text, char mode, std::size_t width);
// Removes the characters of `set` from the end.
std::string TrimChars(std::string_view text, std::string_view set);
std::string TrimBlanks(std::string_view text);
// Removes every double quote, LF and CR.
std::string StripQuotes(std::string_view text);
// Every blank becomes "_".
std::string BlanksToUnderscore(std::string_view text);

// In place, up to the first zero byte (the text is zero-terminated there).
void OemToAnsiInPlace(std::string& text);
void AnsiToOemInPlace(std::string& text);

// "%d" and "%02X".
std::string IntToText(std::int32_t number);
std::string HexByteText(std::int32_t number);

// A value that goes into a file or a log line as one line: CR, LF and the
// other control characters dropped, cut to maxChars.
std::string OneLineText(std::string_view value, std::size_t maxChars);

}  // namespace records
