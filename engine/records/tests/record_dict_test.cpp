// The record dictionary: pinned counts and entries of the table, the layout
// choice, FindRecordDef in both modes, the queries and the definition texts.
#include <gtest/gtest.h>

#include <ostream>

#include <set>
#include <string>
#include <vector>

#include "layout_parser.h"
#include "records/record_dict.h"

namespace records {
namespace {

// Collects what a FieldCursor yields into a vector, so tests can index and count fields. The
// cursor overwrites the same FieldDesc on each step, hence the copy on push_back.
std::vector<FieldDesc> fieldsOf(LayoutView layout) {
    std::vector<FieldDesc> out;
    FieldCursor cursor(layout);
    FieldDesc f;
    while (cursor.next(f)) out.push_back(f);
    return out;
}

// Counts the bytes a record's data takes in binary form, as opposed to lineLength, which counts
// characters in the text line. The two differ widely: a w field of width 4 is four characters but
// two bytes.
std::size_t dataBytes(LayoutView layout) {
    std::size_t n = 0;
    int fWords = 0;
    for (const FieldDesc& f : fieldsOf(layout)) {
        switch (f.kind) {
            case 'b':
            case 'A': n += 1; break;
            case 'w':
            case 'i':
            case 'z':
            case 'W': n += 2; break;
            case 'l':
            case 'v': n += 4; break;
            case 'd': n += 8; break;
            // Several f fields share one 16-bit word, told apart by the position in their
            // conversion. Only position '3' is counted, and each such field adds two bytes at the
            // end; the other positions add nothing.
            case 'f':
                if (f.conversion == '3') ++fWords;
                break;
            // Other kinds, such as the text kind c, take one byte per character.
            default: n += f.width; break;
        }
    }
    return n + 2 * static_cast<std::size_t>(fWords);
}

// The 16 is the fixed line header: type 1, ID 5, control word 4, department 4 and device 2
// characters. The write line of 206 is 16 + 4 + 20 + 4 + 2 = 46 characters long.
std::size_t lineLength(LayoutView layout) {
    std::size_t n = 16;
    for (const FieldDesc& f : fieldsOf(layout)) n += f.width;
    return n;
}

// The pinned numbers tie the table to the query tests further down: 93 descriptions and 53 CSV
// headers are also the line counts of query modes 5 and 6. Adding a record means changing them in
// both places.
TEST(RecordDictTable, PinsTheCounts) {
    const auto defs = recordDefs();
    ASSERT_EQ(defs.size(), 211u);
    EXPECT_EQ(defs.front().ken, 2);
    EXPECT_EQ(defs.back().ken, 835);
    int descriptions = 0, headers = 0;
    std::vector<int> noWrite, variable;
    for (std::size_t i = 0; i < defs.size(); ++i) {
        if (i > 0) {
            // Strictly ascending, so an ID cannot occur twice.
            EXPECT_LT(defs[i - 1].ken, defs[i].ken);
        }
        if (defs[i].description != "not defined") ++descriptions;
        if (defs[i].csvHeader != "not defined") ++headers;
        // The write layout is optional. An ID without one is noted and left here, before the
        // dereference below.
        if (!defs[i].writeLayout) {
            noWrite.push_back(defs[i].ken);
            continue;
        }
        for (const FieldDesc& f : fieldsOf(*defs[i].writeLayout)) {
            // Pushes the ID once per variable field, so a layout with two of them would show up as
            // a repeated ID in the list.
            if (f.isVariable()) variable.push_back(defs[i].ken);
        }
    }
    EXPECT_EQ(descriptions, 93);
    EXPECT_EQ(headers, 53);
    EXPECT_EQ(noWrite, (std::vector<int>{801, 802, 803, 804, 805, 806, 811, 812, 816}));
    EXPECT_EQ(variable, (std::vector<int>{209, 214, 219, 291, 296, 309, 329, 336, 355}));
}

TEST(RecordDictTable, EveryLayoutFitsATelegramAndEndsItsVariableField) {
    std::size_t largest = 0, longest = 0;
    int longestKen = 0;
    for (const RecordDef& def : recordDefs()) {
        // The read layout is always present and is wrapped in an optional only so that both
        // layouts can go through one loop.
        for (auto layout : {def.writeLayout, std::optional<LayoutView>(def.readLayout)}) {
            if (!layout) continue;
            const auto fields = fieldsOf(*layout);
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].isVariable()) {
                    // A variable field has no length of its own in the line; it takes what is left
                    // after the fixed part. Nothing could be located behind it, so it must come
                    // last.
                    EXPECT_EQ(i + 1, fields.size()) << def.ken;
                }
            }
            largest = std::max(largest, dataBytes(*layout));
            // Strictly greater, so on a tie the first layout found keeps the place.
            if (lineLength(*layout) > longest) {
                longest = lineLength(*layout);
                longestKen = def.ken;
            }
        }
    }
    EXPECT_EQ(largest, 488u);
    // The longest line belongs to the write layout of 315.
    EXPECT_EQ(longest, 799u);
    EXPECT_EQ(longestKen, 315);
}

// A field record is the width in two bytes, the kind, the conversion, the default as one character
// and the maximum in four bytes, numbers low byte first. So 4, 0, 'w', 'r', '1', 0x0F, 0x27, 0, 0
// reads as width 4, kind w, conversion r, default 1 and maximum 0x270F = 9999. Head and end use
// the width's place for a marker, 0xFFFD and 0xFFFF.
TEST(RecordDictTable, WriteLayoutOf206IsPackedAsNineByteRecords) {
    const RecordDef* def = recordDefOf(206);
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(def->writeLayout);
    const std::vector<std::uint8_t> expected = {
        0xFD, 0xFF, 0,   0,   0,   0,    0,    0, 0,  // head D 0-0/0-0
        4,    0,    'w', 'r', '1', 0x0F, 0x27, 0, 0,  // w4.r1/9999
        20,   0,    'c', 'i', ' ', 0,    0,    0, 0,  // c20.i-16
        4,    0,    'w', 'r', '1', 0x0F, 0x27, 0, 0,  // w4.r1/9999
        2,    0,    'b', 'r', '0', 99,   0,    0, 0,  // b2.r0/99
        0xFF, 0xFF, 'x', 'x', '0', 0,    0,    0, 0,  // end
    };
    const auto bytes = def->writeLayout->bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), expected);
    EXPECT_EQ(def->description, "206;Department");
    EXPECT_EQ(def->csvHeader, "Ken;Abt;Ger;AbtNr;Abteilung;HAbtNr;Ean");
}

// A group is stored once, between an opening record marked 0xFFFE and a closing one marked 0xFFFA.
// The repeat count, here 64, sits in the opening record where a field has its maximum.
TEST(RecordDictTable, GroupsVariableFieldsAndOddDefaultsArePacked) {
    // 5: (b2.r1/99 b1.r0/1)*64 after b2.r0/64.
    const std::vector<std::uint8_t> read5 = {
        0xFD, 0xFF, 0,  99,   0,    0x0F, 0x27, 0, 0,   2,   0,   'b', 'r',  '0',  64,  0,   0,   0,   0xFE, 0xFF, 0,
        0,    0,    64, 0,    0,    0,    2,    0, 'b', 'r', '1', 99,  0,    0,    0,   1,   0,   'b', 'r',  '0',  1,
        0,    0,    0,  0xFA, 0xFF, 0,    0,    0, 0,   0,   0,   0,   0xFF, 0xFF, 'x', 'x', '0', 0,   0,    0,    0,
    };
    auto bytes = recordDefOf(5)->readLayout.bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), read5);

    // 209: the variable text c450.l-16/* and 807: default 207 (byte 0xFF).
    const auto f209 = fieldsOf(*recordDefOf(209)->writeLayout);
    ASSERT_EQ(f209.size(), 3u);
    EXPECT_EQ(f209[2].width, 450);
    // The * of the notation is stored as a maximum of -1.
    EXPECT_EQ(f209[2].maximum, -1);
    EXPECT_TRUE(f209[2].isVariable());
    const auto f807 = fieldsOf(*recordDefOf(807)->writeLayout);
    // The default is kept as the character '0' plus its value: 1 gives '1', -16 gives 48 - 16 =
    // 32, a blank, and 207 gives 48 + 207 = 255. That byte is negative where char is signed, so it
    // has to be taken as unsigned to come back as 207.
    EXPECT_EQ(static_cast<std::uint8_t>(f807[0].defaultChar), 0xFF);
    EXPECT_EQ(f807[0].defaultValue(), 207);
    // 505: a blank conversion; 274: f fields with their positions.
    EXPECT_EQ(fieldsOf(*recordDefOf(505)->writeLayout)[0].conversion, ' ');
    const auto f274 = fieldsOf(*recordDefOf(274)->writeLayout);
    EXPECT_EQ(f274[1].kind, 'f');
    EXPECT_EQ(f274[1].conversion, '3');
    EXPECT_EQ(f274[4].conversion, '0');
}

// A sub-layout is marked -10 minus its number, so number 255 carries -265, which is 0xFEF7 in 16
// bits. Every list must hold number 255. The IDs 500 to 536 are exactly those whose read layout is
// such a list.
TEST(RecordDictTable, SubLayoutListsRunFromZeroTo255) {
    for (const RecordDef& def : recordDefs()) {
        const bool sub = def.readLayout.head().marker == kMarkerSubLayouts;
        EXPECT_EQ(sub, def.ken >= 500 && def.ken <= 536) << def.ken;
        if (!sub) continue;
        LayoutView last = def.readLayout.subLayout(255);
        ASSERT_TRUE(last.valid()) << def.ken;
        EXPECT_EQ(last.head().marker, 0xFEF7);
        const auto fields = fieldsOf(last);
        ASSERT_FALSE(fields.empty());
        EXPECT_EQ(fields[0].kind, 'b');
        EXPECT_EQ(fields[0].width, 3);
    }
    // A list may have gaps: 512 has a sub-layout 11 but none for 25, and asking for a missing
    // number gives an invalid view, not a neighbouring one.
    LayoutView list = recordDefOf(512)->readLayout;
    EXPECT_TRUE(list.subLayout(11).valid());
    EXPECT_FALSE(list.subLayout(25).valid());
    // The walk of a list stops at the end of its first sub-layout.
    EXPECT_EQ(fieldsOf(recordDefOf(501)->readLayout).size(), 3u);
}

// In order, the texts fail by an unknown head letter, a head without its second range, a missing
// dot, a group left open, a group never opened, a width of zero, letters after a number, a list
// that does not begin at 0 and a list that does not reach 255.
TEST(LayoutParser, RefusesTextThatIsNotTheNotation) {
    for (const char* bad : {"Q 0-0/0-0", "D 0-0", "D 0-0/0-0 w4r1", "D 0-0/0-0 (w4.r1/9 b1.r0", "D 0-0/0-0 w4.r1)*3",
                            "D 0-0/0-0 w0.r1", "D 0-0/0-0 w4.r1/12x", "S 1: b3.r0 | 255: b3.r0", "S 0: b3.r0"}) {
        EXPECT_THROW(detail::parseLayout(bad), std::invalid_argument) << bad;
    }
    // The word none is valid notation for a layout that does not exist, so it gives an empty
    // result and does not throw.
    EXPECT_FALSE(detail::parseLayout("none"));
    EXPECT_THROW(detail::parseEntryLine("- 5. W: D 0-0/0-0"), std::invalid_argument);
}

// For 206, a request of type 0 takes the read layout in access mode 7 but the write layout in
// modes 0 and 9. IDs 2 and 512 stay with the write layout for a request even in modes 7 and 6,
// while type 1 takes the read layout whatever the ID. Types 3 and 4 do not take it.
TEST(LayoutChoice, FollowsTypeAccessModeAndIdRange) {
    struct Case {
        int ken, type, mode;
        bool read;
    };
    const Case cases[] = {
        {206, 0, 0, false}, {206, 0, 7, true}, {206, 0, 9, false}, {206, 2, 3, true},
        {206, 1, 0, true},  {206, 1, 8, true}, {206, 3, 3, false}, {206, 4, 3, false},
        {2, 0, 7, false},   {2, 1, 0, true},   {512, 0, 6, false}, {512, 1, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(takesReadLayout(c.ken, c.type, c.mode), c.read) << c.ken << " " << c.type << " " << c.mode;
    }
}

// One input line and whether FindRecordDef must accept it. The variable width is checked only for
// accepted lines and is 0 where the layout has no variable field.
struct ParseCase {
    const char* name;
    std::string line;
    bool found;
    int variableWidth = 0;
};

// googletest finds this by its name and signature and prints the case's name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

class FindRecordDefParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(FindRecordDefParse, ChecksTheLineAgainstItsLayout) {
    const ParseCase& c = GetParam();
    Vl2Header h;
    // Starts at -1, a value no case expects, so an accepted line passes only if FindRecordDef
    // really sets the width, even to 0.
    int width = -1;
    auto layout = FindRecordDef(c.line, h, width);
    EXPECT_EQ(layout.has_value(), c.found);
    if (c.found) {
        EXPECT_EQ(width, c.variableWidth);
    }
}

// A complete write line for 206: the 16-character header, then 4 + 20 + 4 + 2 characters of data.
// The department case below reuses it from position 16 on, behind a header of its own.
const std::string k206Write =
    "0002060000000000"
    "0007" +
    repeat(' ', 20) +
    "0000"
    "01";

// The header splits as type, ID, control word, department, device: 0 00206 0007 0000 00. The last
// digit of the control word is the access mode. A list request needs only the key, four digits for
// 206, whereas a write needs the full record. For 209 the fixed part ends at 16 + 6 + 1 = 23
// characters, and the reported width is the text length plus one: 0 characters give 1, 450 give
// 451, and 451 are refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, FindRecordDefParse,
    ::testing::Values(ParseCase{"ListRequestWithKey",
                                "0002060007000000"
                                "0000",
                                true},
                      ParseCase{"ListRequestWithoutKey", "0002060007000000", false},
                      ParseCase{"WriteNeedsFullRecord",
                                "0002060000000000"
                                "0000",
                                false},
                      ParseCase{"WriteOfFullRecord", k206Write, true},
                      ParseCase{"DepartmentOutOfRangeOnWrite", "0002060000000100" + k206Write.substr(16), false},
                      ParseCase{"DepartmentIgnoredOnRead",
                                "0002060003000100"
                                "0000",
                                true},
                      ParseCase{"AnswerMode1MayBeLonger",
                                "1002060001000000"
                                "0000"
                                "trailing",
                                true},
                      ParseCase{"AnswerMode3MustMatch",
                                "1002060003000000"
                                "0000"
                                "x",
                                false},
                      ParseCase{"TypeFourRefused",
                                "4002060007000000"
                                "0000",
                                false},
                      ParseCase{"Variable0Chars",
                                "0002090000000100"
                                "0000010",
                                true, 1},
                      ParseCase{"Variable450Chars",
                                "0002090000000100"
                                "0000010" +
                                    repeat('a', 450),
                                true, 451},
                      ParseCase{"Variable451Chars",
                                "0002090000000100"
                                "0000010" +
                                    repeat('a', 451),
                                false},
                      ParseCase{"VariableTooShort",
                                "0002090000000100"
                                "000001",
                                false},
                      ParseCase{"SubLayoutLinesHaveNoDefinition", "1005120000000000" + repeat('0', 60), false},
                      ParseCase{"UnknownId", "0009990007000000", false}, ParseCase{"IdZero", "0000000007000000", false},
                      ParseCase{"Empty", "", false},
                      ParseCase{"LowerCaseControlWord",
                                "000206000a000000"
                                "0000",
                                false},
                      ParseCase{"LettersInIdCountAsZero",
                                "0x02060007000000"
                                "0000",
                                true}),
    [](const auto& info) { return std::string(info.param.name); });

// The line splits into 3, 00206, C007, 0010 and 30. The header fields are what is checked here,
// not whether the line has a definition.
TEST(FindRecordDef, ReadsTheHeader) {
    Vl2Header h;
    int width = 0;
    ASSERT_TRUE(FindRecordDef("300206C007001030", h, width) || true);
    EXPECT_EQ(h.type, 3);
    EXPECT_EQ(h.ken, 206);
    // C007 has its top bit set, so it is compared as 16 unsigned bits; a signed control word would
    // otherwise come out negative.
    EXPECT_EQ(static_cast<std::uint16_t>(h.steu), 0xC007);
    EXPECT_EQ(h.abt, 10);
    EXPECT_EQ(h.ger, 30);
    // A line shorter than 16 characters keeps the caller's header.
    Vl2Header kept{0, 206, 7, 0, 0};
    EXPECT_FALSE(FindRecordDef("0002", kept, width));
    EXPECT_EQ(kept.ken, 206);
}

// A hit, a miss on an unknown ID and the same hit again. The middle call must leave nothing behind
// that changes the answer for 206.
TEST(FindRecordDef, CacheSurvivesAMiss) {
    Vl2Header h;
    int width = 0;
    EXPECT_TRUE(
        FindRecordDef("0002060007000000"
                      "0000",
                      h, width));
    EXPECT_FALSE(
        FindRecordDef("0009990007000000"
                      "0000",
                      h, width));
    EXPECT_TRUE(
        FindRecordDef("0002060007000000"
                      "0000",
                      h, width));
}

// With a header and data bytes in place of a text line, the first data byte picks the sub-layout,
// which the text form does not do. Byte 11 must lead to the marker -10 - 11 = -21, and byte 25,
// absent from the list of 512, to no definition.
TEST(FindRecordDef, RecordModeSelectsSubLayoutsByFirstDataByte) {
    Vl2Header h{1, 512, 0, 0, 0};
    const std::uint8_t eleven[] = {11, 0, 0};
    const std::uint8_t twentyFive[] = {25, 0, 0};
    auto layout = FindRecordDef(h, eleven);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->head().marker, static_cast<std::uint16_t>(-10 - 11));
    EXPECT_FALSE(FindRecordDef(h, twentyFive));
    const std::uint8_t zero[] = {0};
    auto first = FindRecordDef(h, zero);
    ASSERT_TRUE(first);
    // Sub-layout 0 begins the list, so its marker is the very one by which a list is recognised.
    EXPECT_EQ(first->head().marker, kMarkerSubLayouts);
    // No write layout for 801: a request has no definition.
    EXPECT_FALSE(FindRecordDef(Vl2Header{0, 801, 0, 0, 0}, zero));
}

// The default doubles as the lower limit while the maximum is positive: with 207 and 30000, 206
// fails and 207 passes. A negative maximum admits negative values down to itself, so with -9999
// the value -5000 passes and -10000 does not. With a maximum of 0 the value 0 passes, even beside
// a default of -16, and 3 or 12 fails.
TEST(CheckFieldRange, FollowsDefaultAndMaximum) {
    struct Case {
        std::int32_t v, d, m;
        bool ok;
    };
    const Case cases[] = {
        {0, 1, 9999, false},     {1, 1, 9999, true},        {9999, 1, 9999, true},   {10000, 1, 9999, false},
        {-5000, 0, -9999, true}, {-10000, 0, -9999, false}, {12, 0, 0, false},       {0, 0, 0, true},
        {0, -16, 0, true},       {3, -16, 0, false},        {207, 207, 30000, true}, {206, 207, 30000, false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckFieldRange(c.v, c.d, c.m), c.ok) << c.v << " " << c.d << " " << c.m;
}

// Mode 1 gives the CSV header, 3 the description and 7 the limits for device (g, G) and department
// (a, A). An ID outside the table gives an empty text, which differs from "not defined", the
// answer for a known ID whose text is missing.
TEST(RecordDictQuery, AnswersEachMode) {
    EXPECT_EQ(RecordDictQuery(1, 206), "Ken;Abt;Ger;AbtNr;Abteilung;HAbtNr;Ean");
    EXPECT_EQ(RecordDictQuery(1, 208), "not defined");
    EXPECT_EQ(RecordDictQuery(1, 999), "");
    EXPECT_EQ(RecordDictQuery(3, 336), "329;Shortcode Text long");
    EXPECT_EQ(RecordDictQuery(3, 225), "not defined");
    EXPECT_EQ(RecordDictQuery(7, 2), "g0;G63;a0;A0");
    EXPECT_EQ(RecordDictQuery(7, 207), "g0;G0;a1;A9999");
    EXPECT_EQ(RecordDictQuery(7, 400), "");
    EXPECT_EQ(RecordDictQuery(7, 999), "");

    // Mode 5 lists the records that have a description, one per line, and ignores the ID passed
    // in.
    const std::string all = RecordDictQuery(5, 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 93);
    EXPECT_TRUE(all.starts_with("201;NetMap\n202;Customer Config base\n"));
    // Mode 6 picks records by their CSV header but prints the description, so a record with a
    // header and no description appears as "not defined".
    const std::string withHeader = RecordDictQuery(6, 0);
    EXPECT_EQ(std::count(withHeader.begin(), withHeader.end(), '\n'), 53);
    EXPECT_TRUE(withHeader.starts_with("not defined\n201;NetMap\n"));
}

// The first argument chooses the layout, 0 for write and 1 for read; the second chooses the style,
// where 2 adds the low and high limits and the leading type field N1. An ID that is unknown or
// lacks the layout asked for still gives the header fields.
TEST(RecordDefText, WritesFieldListsInBothStyles) {
    EXPECT_EQ(RecordDefText(0, 0, 206), "N5;S4;N4;N2;W4;C20;W4;B2");
    EXPECT_EQ(RecordDefText(1, 0, 206), "N5;S4;N4;N2;W4");
    EXPECT_EQ(RecordDefText(0, 2, 206),
              "N1|0|0;N5|00200|00999;S4|0000|FFFF;N4|0|9999;N2|0|63;W4|L1|H9999;C20|L |H0;W4|L1|H9999;B2|L0|H99");
    EXPECT_EQ(RecordDefText(0, 0, 801), "N5;S4;N4;N2");
    EXPECT_EQ(RecordDefText(0, 0, 999), "N5;S4;N4;N2");
    EXPECT_EQ(RecordDefText(0, 2, 999), "N1|0|0;N5|00200|00999;S4|0000|FFFF;N4|0|9999;N2|0|63");
    EXPECT_EQ(RecordDefText(0, 0, 209), "N5;S4;N4;N2;L6;B1;C450");
    // Only the first sub-layout of a list; groups as often as they repeat.
    EXPECT_EQ(RecordDefText(1, 0, 501), "N5;S4;N4;N2;B3;W4;C20");
    // Each of the 64 repeats adds ";B2;B1", six characters, to the fixed beginning.
    EXPECT_EQ(RecordDefText(1, 0, 5).size(), std::string("N5;S4;N4;N2;B2").size() + 64 * 6);
    EXPECT_EQ(RecordDefText(0, 0, 351).size(), 1040u);
    EXPECT_EQ(RecordDefText(0, 2, 351).size(), 3594u);
}

// 201 is asked for again directly before 512, so a class left over from the previous call would
// show as 3 in place of 0.
TEST(ClassifyKenID, GivesTheGroupClass) {
    EXPECT_EQ(ClassifyKenID(206), 1);
    EXPECT_EQ(ClassifyKenID(207), 2);
    EXPECT_EQ(ClassifyKenID(201), 3);
    EXPECT_EQ(ClassifyKenID(2), 0);
    // No group information: class 0, not the class of the ID before.
    EXPECT_EQ(ClassifyKenID(201), 3);
    EXPECT_EQ(ClassifyKenID(512), 0);
    EXPECT_EQ(ClassifyKenID(999), 0);
}

}  // namespace
}  // namespace records

namespace records {
namespace {

// Every prefix of a line is looked at safely and only the whole line (or,
// for a variable-width text, the lines from its fixed part on) passes.
TEST(FindRecordDef, EveryPrefixIsRefusedOrReadSafely) {
    const std::string write206 =
        "0002060000000000"
        "0007"
        "Fleisch" +
        std::string(13, ' ') +
        "0000"
        "01";
    const std::string write209 =
        "0002090000000100"
        "000042"
        "1"
        "Zutaten: Mehl, Wasser";
    // Runs from the empty text to the whole line inclusive. A prefix may end in the header,
    // between fields or inside one, and each is refused because a write has to match its full
    // length.
    for (std::size_t n = 0; n <= write206.size(); ++n) {
        Vl2Header h;
        int width = 0;
        EXPECT_EQ(FindRecordDef(write206.substr(0, n), h, width).has_value(), n == write206.size()) << n;
    }
    for (std::size_t n = 0; n <= write209.size(); ++n) {
        Vl2Header h;
        int width = 0;
        const bool found = FindRecordDef(write209.substr(0, n), h, width).has_value();
        // The 23 characters are the header, the six-digit field and the one-digit field. From
        // there on each longer prefix is a complete line with a longer text.
        EXPECT_EQ(found, n >= 23) << n;
        if (found) {
            // The width is the text length plus one: 1 at n = 23 with no text, and 22 for the
            // whole line of 44 characters with its 21-character text.
            EXPECT_EQ(width, static_cast<int>(n) - 23 + 1);
        }
    }
}

}  // namespace
}  // namespace records
