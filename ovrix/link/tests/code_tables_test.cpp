// The character-code tables: the scale's own rows, every page forward and
// back, the duplicate rule, and the counts that pin the generated data.
#include "ovrix_link/code_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

using namespace ovrix::link;

// One conversion and its expected outcome. The code is what the output variable holds after the
// call, also when the call fails.
struct To16Case {
    const char* name;
    std::uint8_t byte;
    int table, page;
    std::uint16_t code;
    ovrix::Status status;
};

TEST(CodeTables, ForwardSixteenBitRows) {
    // The last rows mark the limits. A table other than 0 and 1 refuses even ASCII, while on page
    // 5, one past the last, 0x41 still converts and only the upper half has no mapping.
    const To16Case cases[] = {
        {"ASCII on page 0", 0x41, 0, 0, 0x0041, 0},
        {"ASCII on page 4", 0x41, 1, 4, 0x0041, 0},
        {"euro", 0x93, 0, 0, 0x20AC, 0},
        {"one eighth", 0xB1, 0, 0, 0x215B, 0},
        {"seven eighths", 0xB7, 0, 0, 0x215E, 0},
        {"quarter", 0xB2, 0, 0, 0x00BC, 0},
        {"half", 0xB4, 0, 0, 0x00BD, 0},
        {"three quarters", 0xB6, 0, 0, 0x00BE, 0},
        {"estimated", 0xBB, 0, 0, 0x212E, 0},
        {"square root", 0xBC, 0, 0, 0x221A, 0},
        {"symbol A0", 0xA0, 0, 0, 0xEE00, 0},
        {"symbol A4", 0xA4, 0, 0, 0xE004, 0},
        {"A grave", 0xC0, 0, 0, 0x00C0, 0},
        {"O umlaut", 0xD6, 0, 0, 0x00D6, 0},
        {"o umlaut", 0xF6, 0, 0, 0x00F6, 0},
        {"y umlaut", 0xFF, 0, 0, 0x00FF, 0},
        {"unmapped 80", 0x80, 0, 0, 0, kCodeNoMapping},
        {"unmapped 92", 0x92, 0, 0, 0, kCodeNoMapping},
        {"unmapped 90 in table 0", 0x90, 0, 0, 0, kCodeNoMapping},
        {"symbol 90 in table 1", 0x90, 1, 0, 0xE009, 0},
        {"Cyrillic BE", 0xC0, 0, 1, 0x0411, 0},
        {"Cyrillic A umlaut", 0xC4, 0, 1, 0x00C4, 0},
        {"Cyrillic YERU", 0xD5, 0, 1, 0x042B, 0},
        {"table 2", 0x41, 2, 0, 0xFFFF, kCodeNoTable},
        {"table -1", 0xC0, -1, 0, 0xFFFF, kCodeNoTable},
        {"page 5 upper half", 0xC0, 0, 5, 0, kCodeNoMapping},
        {"page 5 ASCII", 0x41, 0, 5, 0x0041, 0},
    };
    for (const To16Case& c : cases) {
        // The preset tells a written 0 from an untouched output: a byte without mapping sets the
        // code to 0, an unknown table leaves 0xFFFF standing.
        std::uint16_t code = 0xFFFF;
        EXPECT_EQ(cp_to16(c.byte, c.table, c.page, &code), c.status) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    // The output pointer may be null when only the status is wanted.
    EXPECT_EQ(cp_to16(0x93, 0, 0, nullptr), 0);
}

TEST(CodeTables, ReverseSixteenBitRows) {
    struct Case {
        const char* name;
        std::uint16_t code;
        int table, page;
        std::uint8_t byte;
        ovrix::Status status;
    };
    // BE has a byte on page 1 but none on page 0, so the same code succeeds or fails with the
    // page. Page 7 counts as a missing mapping, table 3 as a missing table.
    const Case cases[] = {
        {"euro", 0x20AC, 0, 0, 0x93, 0},
        {"BE on the Cyrillic page", 0x0411, 0, 1, 0xC0, 0},
        {"BE on page 0", 0x0411, 0, 0, 0xEE, kCodeNoMapping},
        {"ASCII", 0x0041, 1, 3, 0x41, 0},
        {"table 3", 0x20AC, 3, 0, 0xEE, kCodeNoTable},
        {"page 7", 0x20AC, 0, 7, 0xEE, kCodeNoMapping},
    };
    for (const Case& c : cases) {
        // The failing rows expect 0xEE again: unlike cp_to16, this direction leaves the output
        // alone on either failure.
        std::uint8_t byte = 0xEE;
        EXPECT_EQ(cp_from16(c.code, c.table, c.page, byte), c.status) << c.name;
        EXPECT_EQ(byte, c.byte) << c.name;
    }
}

TEST(CodeTables, EightBitRows) {
    std::uint8_t b = 0;
    EXPECT_EQ(cp_to8(0x93, 0, 0, b), 0);
    EXPECT_EQ(b, 0x80);
    // A scale byte without a file byte is no error in this direction: the status is 0 and the
    // output is kNoFileByte. The way back reports kCodeNoMapping instead, as 0x81 shows further
    // down.
    EXPECT_EQ(cp_to8(0x80, 0, 0, b), 0);
    EXPECT_EQ(b, kNoFileByte);
    const std::array<std::pair<std::uint8_t, std::uint8_t>, 3> fractions{{{0xB2, 0xBC}, {0xB4, 0xBD}, {0xB6, 0xBE}}};
    for (auto [scale, file] : fractions) {
        EXPECT_EQ(cp_to8(scale, 0, 0, b), 0);
        EXPECT_EQ(b, file) << int(scale);
    }
    for (int byte = 0xC0; byte <= 0xFF; ++byte) {
        EXPECT_EQ(cp_to8(static_cast<std::uint8_t>(byte), 0, 0, b), 0);
        // In this range the file byte equals the scale byte, except for 0xD7 and 0xF7, which have
        // none on page 0.
        EXPECT_EQ(b, byte == 0xD7 || byte == 0xF7 ? kNoFileByte : byte) << byte;
    }
    EXPECT_EQ(cp_from8(0x80, 0, 0, b), 0);
    EXPECT_EQ(b, 0x93);
    EXPECT_EQ(cp_from8(0xE4, 0, 0, b), 0);
    EXPECT_EQ(b, 0xE4);
    EXPECT_EQ(cp_from8(0x41, 1, 4, b), 0);
    EXPECT_EQ(b, 0x41);
    // A file byte that no scale character of page 0 has.
    EXPECT_EQ(cp_from8(0x81, 0, 0, b), kCodeNoMapping);
    EXPECT_EQ(cp_to8(0x41, 2, 0, b), kCodeNoTable);
    // The 8-bit conversions check the page before the byte, so ASCII on page 5 is refused here
    // although cp_to16 converts it.
    EXPECT_EQ(cp_to8(0x41, 0, 5, b), kCodeNoTable);
    EXPECT_EQ(cp_from8(0x41, 1, -1, b), kCodeNoTable);
}

// Every byte of every page goes forward and back: to the byte itself, or,
// where two bytes share a code, to the lower of the two.
TEST(CodeTables, EveryPageRoundTripsToTheLowestByteOfItsCode) {
    for (int table = 0; table < 2; ++table) {
        for (int page = 0; page < kCodePages; ++page) {
            for (int byte = 0; byte < 256; ++byte) {
                const auto b = static_cast<std::uint8_t>(byte);
                std::uint16_t code = 0;
                // Code 0 is left out because an unmapped byte gives it too, and it could not lead
                // back to one byte.
                if (cp_to16(b, table, page, &code) == 0 && code != 0) {
                    std::uint8_t back = 0;
                    ASSERT_EQ(cp_from16(code, table, page, back), 0) << table << page << byte;
                    EXPECT_LE(back, b);
                    std::uint16_t again = 0;
                    cp_to16(back, table, page, &again);
                    EXPECT_EQ(again, code);
                    // Proves that the byte found is the lowest in the upper half. For 0xBD the way
                    // back gives 0xB4, so 0x80 to 0xB3 must not have the code 0x00BD. Unmapped
                    // bytes give 0, which differs from the nonzero code. For an ASCII result the
                    // loop does not run.
                    for (int lower = 128; lower < back; ++lower) {
                        cp_to16(static_cast<std::uint8_t>(lower), table, page, &again);
                        EXPECT_NE(again, code) << "a lower byte has the code " << code;
                    }
                }
                std::uint8_t file = 0;
                ASSERT_EQ(cp_to8(b, table, page, file), 0);
                // kNoFileByte stands for many scale bytes and has no way back to each of them.
                // Byte 1 is still checked, even if its file byte is that same value.
                if (file == kNoFileByte && byte != 1) continue;
                std::uint8_t back = 0;
                ASSERT_EQ(cp_from8(file, table, page, back), 0) << table << page << byte;
                EXPECT_LE(back, b);
                std::uint8_t fileAgain = 0;
                // The byte that came back may be lower than the first one, but it must lead to the
                // same file byte.
                cp_to8(back, table, page, fileAgain);
                EXPECT_EQ(fileAgain, file);
            }
        }
    }
}

TEST(CodeTables, SharedCodesMapBackToTheLowerByte) {
    std::uint16_t code = 0;
    ASSERT_EQ(cp_to16(0xBD, 0, 0, &code), 0);  // the Windows half, beside the scale's own at B4
    EXPECT_EQ(code, 0x00BD);
    std::uint8_t b = 0;
    // Both ways back, from the 16-bit code and from the file byte, must choose 0xB4 over 0xBD; a
    // regenerated table that keeps the last duplicate instead of the first fails here.
    EXPECT_EQ(cp_from16(0x00BD, 0, 0, b), 0);
    EXPECT_EQ(b, 0xB4);
    EXPECT_EQ(cp_from8(0xBD, 0, 0, b), 0);
    EXPECT_EQ(b, 0xB4);
}

// Counts that pin the generated data: the pages where the file byte is the
// scale byte, the unmapped file bytes of pages 0 and 2, and the entries
// where table 1 names a symbol that table 0 leaves unmapped.
TEST(CodeTables, CountsOfTheGeneratedTables) {
    // Indexed by page and valid for both tables: what table 1 adds in 16-bit codes does not change
    // the number of bytes without a file byte.
    const int expectedUnmapped[kCodePages] = {30, 0, 58, 0, 0};
    for (int table = 0; table < 2; ++table) {
        for (int page = 0; page < kCodePages; ++page) {
            int unmapped = 0, moved = 0;
            for (int byte = 128; byte < 256; ++byte) {
                std::uint8_t file = 0;
                cp_to8(static_cast<std::uint8_t>(byte), table, page, file);
                unmapped += file == kNoFileByte;
                moved += file != byte;
            }
            EXPECT_EQ(unmapped, expectedUnmapped[page]) << table << "/" << page;
            // On pages 1, 3 and 4 the upper half must pass through unchanged.
            if (page == 1 || page >= 3) {
                EXPECT_EQ(moved, 0) << table << "/" << page;
            }
        }
    }
    int differences = 0, unmapped1 = 0;
    for (int page = 0; page < kCodePages; ++page) {
        for (int byte = 0; byte < 256; ++byte) {
            std::uint16_t c0 = 0, c1 = 0;
            cp_to16(static_cast<std::uint8_t>(byte), 0, page, &c0);
            cp_to16(static_cast<std::uint8_t>(byte), 1, page, &c1);
            differences += c0 != c1;
            unmapped1 += byte != 0 && c1 == 0;
            if (c0 != c1) {
                EXPECT_EQ(c0, 0) << "table 1 only adds symbols";
            }
        }
    }
    // Taken together the checks say more than each alone. A difference needs a 0 in table 0, and
    // table 1 has a code for each byte but 0, so these 55 are the places that table 0 leaves open,
    // counted over the five pages.
    EXPECT_EQ(differences, 55);
    EXPECT_EQ(unmapped1, 0);
}

TEST(CodeTables, TextToSixteenBitCodes) {
    std::array<std::uint16_t, 8> codes{};
    // The count goes in as the limit of characters and comes back as the number of codes written,
    // without the closing 0 behind them.
    std::size_t count = codes.size();
    EXPECT_EQ(cp_str_to16("A\x93z", 0, 0, codes, &count, 0), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(codes[1], 0x20AC);
    EXPECT_EQ(codes[3], 0);

    count = 2;  // at most two characters
    // An unmapped character does not stop the conversion: it is replaced, and the status reports
    // it at the end. A replacement of 0 means a blank. With a limit of 2 the text stops before
    // "xyz", and codes[2] holds the closing 0.
    EXPECT_EQ(cp_str_to16(std::string_view("\x80\x81xyz"), 0, 0, codes, &count, 0), kCodeNoMapping);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(codes[0], u' ');
    EXPECT_EQ(codes[2], 0);
    // Without a count the conversion still works, and a replacement other than 0 is used as given.
    EXPECT_EQ(cp_str_to16("\x80", 0, 0, codes, nullptr, u'?'), kCodeNoMapping);
    EXPECT_EQ(codes[0], u'?');

    // The output bounds the conversion, and a NUL ends the text.
    std::array<std::uint16_t, 3> small{};
    count = 10;
    // Three places hold two codes and the closing 0, so "abcdef" is cut to "ab" although the count
    // allows 10. The cut is not reported as an error.
    EXPECT_EQ(cp_str_to16("abcdef", 0, 0, small, &count, 0), 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(small[2], 0);
    count = 10;
    // The length is given because a view made from the literal alone would end at the NUL before
    // the conversion ever saw it.
    EXPECT_EQ(cp_str_to16(std::string_view("a\0b", 3), 0, 0, codes, &count, 0), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(cp_str_to16("abc", 2, 0, codes, &count, 0), kCodeNoTable);
    // A refused table resets the count, so a caller does not read the codes of an earlier call as
    // new ones.
    EXPECT_EQ(count, 0u);
}

}  // namespace
