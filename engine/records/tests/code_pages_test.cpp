// The OEM 850 / ANSI 1252 table pair.
#include <gtest/gtest.h>

#include "records/code_pages.h"
#include "records/text_utils.h"

namespace records {
namespace {

// 256 inputs that never hit the same slot twice must fill all 256, so the table is a permutation,
// and checking the way back from each result covers the inverse table completely.
TEST(CodePages, TablesAreInversePermutations) {
    std::array<bool, 256> seen{};
    for (int b = 0; b < 256; ++b) {
        const std::uint8_t a = oemToAnsi(static_cast<std::uint8_t>(b));
        EXPECT_FALSE(seen[a]) << b;
        seen[a] = true;
        EXPECT_EQ(ansiToOem(a), b);
    }
    for (int b = 0; b < 128; ++b) EXPECT_EQ(oemToAnsi(static_cast<std::uint8_t>(b)), b);
}

TEST(CodePages, KnownCharacters) {
    struct Pair {
        std::uint8_t oem, ansi;
        const char* name;
    };
    const Pair pairs[] = {
        {0x8E, 0xC4, "A umlaut"}, {0x99, 0xD6, "O umlaut"}, {0x9A, 0xDC, "U umlaut"}, {0x84, 0xE4, "a umlaut"},
        {0x94, 0xF6, "o umlaut"}, {0x81, 0xFC, "u umlaut"}, {0xE1, 0xDF, "sharp s"},  {0xF8, 0xB0, "degree"},
        {0x9C, 0xA3, "pound"},    {0xE6, 0xB5, "micro"},    {0x82, 0xE9, "e acute"},  {0x9F, 0x83, "f hook"},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(oemToAnsi(p.oem), p.ansi) << p.name;
        EXPECT_EQ(ansiToOem(p.ansi), p.oem) << p.name;
    }
    // A box-drawing byte has no ANSI character: it lands on a byte that has
    // no OEM character either, and comes back.
    EXPECT_EQ(ansiToOem(oemToAnsi(0xB0)), 0xB0);
}

// The conversion ends at the first zero byte, so the second 0x8E behind it has to stay
// unconverted.
TEST(CodePages, InPlaceConversionStopsAtZeroAndRoundTrips) {
    std::string text = "\xD6sterreich";  // code page 1252
    AnsiToOemInPlace(text);
    EXPECT_EQ(text, "\x99sterreich");
    OemToAnsiInPlace(text);
    EXPECT_EQ(text, "\xD6sterreich");

    // The explicit length is needed: built from the bare literal, the string would end before the
    // zero.
    std::string withZero("\x8E\0\x8E", 3);
    OemToAnsiInPlace(withZero);
    EXPECT_EQ(withZero, std::string("\xC4\0\x8E", 3));

    std::string all;
    // Starts at 1 because a leading zero would stop both conversions at once, and the comparison
    // would pass without testing anything.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string copy = all;
    OemToAnsiInPlace(copy);
    AnsiToOemInPlace(copy);
    EXPECT_EQ(copy, all);
}

}  // namespace
}  // namespace records
