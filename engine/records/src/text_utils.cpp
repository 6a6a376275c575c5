/*
 * Small text helpers for record fields, along with the current local time packed into eight bytes.
 * Most take a view and return a new string, leaving the input alone; the two code page conversions
 * change the caller's string instead. Padding only lengthens a text and never cuts it.
 */
#include "records/text_utils.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "records/code_pages.h"
#include "records/scale_time.h"

namespace records {

// Any nonzero order swaps the first and third byte, and only after encoding, so encodeScaleTime
// sees the same fields either way.
void FillDateBytes(std::span<std::uint8_t, 8> out, int order) {
    const platform::LocalTime now = platform::clock().localNow();
    ScaleTime t;
    t.day = static_cast<std::uint8_t>(now.day);
    t.month = static_cast<std::uint8_t>(now.month);
    // The year must fit one byte, so the century is dropped: 2024 becomes 24.
    t.year = static_cast<std::uint8_t>(now.year % 100);
    t.hour = static_cast<std::uint8_t>(now.hour);
    t.minute = static_cast<std::uint8_t>(now.minute);
    t.second = static_cast<std::uint8_t>(now.second);
    // The scales count Monday as 0; the calendar counts from Sunday.
    t.weekday = static_cast<std::uint8_t>((now.weekday + 6) % 7);
    t.summerTime = now.daylightSaving ? 1 : 0;
    const ScaleTimeBytes bytes = encodeScaleTime(t);
    std::copy(bytes.begin(), bytes.end(), out.begin());
    // Order 1 puts the year first and the day third.
    if (order != 0) std::swap(out[0], out[2]);
}

// Only mode 'N' pads, with zeros on the left: "42" at width 5 gives "00042". A width of 512 or
// more leaves the text as it is.
std::string PadField(std::string_view text, char mode, std::size_t width) {
    std::string out(text);
    if (mode == 'N' && width < 512 && out.size() < width) out.insert(0, width - out.size(), '0');
    return out;
}

std::string PadString(std::string_view text, char /*mode*/, std::size_t width) {
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

// Trims the right end only; characters of the set at the front or in the middle stay.
std::string TrimChars(std::string_view text, std::string_view set) {
    std::size_t end = text.size();
    while (end > 0 && set.find(text[end - 1]) != std::string_view::npos) --end;
    return std::string(text.substr(0, end));
}

std::string TrimBlanks(std::string_view text) { return TrimChars(text, " "); }

std::string StripQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != '"' && c != '\n' && c != '\r') out += c;
    }
    return out;
}

std::string BlanksToUnderscore(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == ' ') c = '_';
    }
    return out;
}

namespace {

// The texts are zero-terminated for their callers: conversion stops there.
template <typename Map>
void convertInPlace(std::string& text, Map map) {
    for (char& c : text) {
        if (c == '\0') break;
        // The cast keeps characters from 0x80 up from reaching the map as negative numbers where
        // char is signed.
        c = static_cast<char>(map(static_cast<std::uint8_t>(c)));
    }
}

}  // namespace

void OemToAnsiInPlace(std::string& text) { convertInPlace(text, oemToAnsi); }
void AnsiToOemInPlace(std::string& text) { convertInPlace(text, ansiToOem); }

std::string IntToText(std::int32_t number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", number);
    return buf;
}

// Two digits are the minimum, not a limit: 10 gives "0A", 300 gives "12C" and -1 gives "FFFFFFFF".
std::string HexByteText(std::int32_t number) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(number));
    return buf;
}

std::string OneLineText(std::string_view value, std::size_t maxChars) {
    // CR, LF and the other control characters would let a value add lines
    // or keys to an INI file or the log.
    std::string r;
    for (char c : value) {
        // Compared as unsigned, bytes from 0x80 up count as printable and are kept.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) r.push_back(c);
    }
    // The limit applies after filtering, so dropped characters don't use up any of maxChars.
    if (r.size() > maxChars) r.resize(maxChars);
    return r;
}

}  // namespace records
