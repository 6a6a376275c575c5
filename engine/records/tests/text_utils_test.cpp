// Text utilities: padding, trimming, quotes, the date bytes and the shared
// number buffer.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "records/text_utils.h"

namespace records {
namespace {

TEST(TextUtils, PadAndTrim) {
    EXPECT_EQ(PadField("7F", 'N', 4), "007F");
    // A text longer than the width comes back whole; padding does not cut it.
    EXPECT_EQ(PadField("12345", 'N', 4), "12345");
    EXPECT_EQ(PadField("", 'N', 3), "000");
    // At width 600 the text comes back unpadded, not filled up to some smaller width.
    EXPECT_EQ(PadField("7", 'N', 600), "7");
    EXPECT_EQ(PadString("abc", 'L', 5), "abc  ");
    EXPECT_EQ(PadString("abcdef", 'L', 5), "abcdef");
    EXPECT_EQ(TrimBlanks("   "), "");
    EXPECT_EQ(TrimBlanks("a b  "), "a b");
    // Blanks go only from the end; a leading one stays.
    EXPECT_EQ(TrimBlanks(" a"), " a");
    // The second argument is a set of characters, so both semicolons go although it lists one.
    EXPECT_EQ(TrimChars("x;;\n", ";\n"), "x");
}

TEST(TextUtils, QuotesAndUnderscores) {
    EXPECT_EQ(StripQuotes("\"Fleisch\"\r\n"), "Fleisch");
    EXPECT_EQ(StripQuotes("a\"b\"c"), "abc");
    EXPECT_EQ(BlanksToUnderscore("Subnet Mask"), "Subnet_Mask");
    EXPECT_EQ(BlanksToUnderscore(" a  b "), "_a__b_");
}

TEST(TextUtils, NumberTexts) {
    EXPECT_EQ(IntToText(-42), "-42");
    EXPECT_EQ(HexByteText(10), "0A");
    EXPECT_EQ(HexByteText(255), "FF");
}

TEST(TextUtils, OneLineTextDropsControlCharactersAndCuts) {
    // The literal is split because \x7F would otherwise take the "d" as another hex digit.
    EXPECT_EQ(OneLineText("a\r\nb\tc\x7F"
                          "d",
                          10),
              "abcd");
    EXPECT_EQ(OneLineText("abcdef", 3), "abc");
    EXPECT_EQ(OneLineText("K\xE4se", 10), "K\xE4se");  // 8-bit letters stay
}

TEST(TextUtils, FillDateBytesInBothOrders) {
    platform::FakeClock fake;
    fake.setLocal(platform::civilTime(2021, 3, 7, 14, 5, 9));  // a Sunday in winter time
    platform::ScopedClock scoped(fake);

    std::array<std::uint8_t, 8> bytes{};
    FillDateBytes(bytes, 0);
    // Day, month, two-digit year, hour, minute, second, weekday counted from Monday as 0 (so
    // Sunday is 6), daylight saving flag.
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{7, 3, 21, 14, 5, 9, 6, 0}));
    // Order 1 swaps only day and year: 7, 3, 21 becomes 21, 3, 7.
    FillDateBytes(bytes, 1);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{21, 3, 7, 14, 5, 9, 6, 0}));

    platform::LocalTime summer = platform::civilTime(2021, 7, 5, 14, 5, 9);  // a Monday
    summer.daylightSaving = true;
    // The scoped clock still refers to this fake, so the new time takes effect without installing
    // it again.
    fake.setLocal(summer);
    FillDateBytes(bytes, 0);
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 1);
}

}  // namespace
}  // namespace records
