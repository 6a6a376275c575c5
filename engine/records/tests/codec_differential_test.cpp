// The line codec in use against the codec as it stood before its layouts
// were compiled (tests/reference): the same bytes, lines, lengths and CSV
// rows for generated records of every layout, for lines mutated from them,
// and for the fuzz corpora.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/vl2_codec.h"
#include "reference/reference_codec.h"

namespace records {
namespace {

Options settings(std::int32_t vxMode, std::int32_t countryVariant, char separator = ';') {
    Options o;
    o.vxMode = vxMode;
    o.countryVariant = countryVariant;
    o.separator = separator;
    return o;
}

// Must keep four entries: the tests index it with pick(4), with the low two bits of a byte, and
// with 0 and 3. The last entry is the one with a comma and with both other settings non-zero.
const Options kSettings[] = {settings(0, 0), settings(1, 0), settings(0, 370), settings(1, 370, ',')};

struct Outcome {
    int result = 0;
    std::string line;
    std::vector<std::uint8_t> record;
    Vl2Header header;
};

std::string show(std::string_view s) {
    std::string out;
    // Unsigned, so that the shift and mask below give table indexes from 0 to 15 for high bytes
    // too: 0xD2 is shown as \xD2.
    for (unsigned char c : s) {
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
            out += "\\x" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    }
    return out;
}

// Line -> record by both codecs, compared; the record the codec in use gave.
RecordData compareParse(std::string_view line, const Options& s, int& result) {
    RecordData mine{}, theirs{};
    // Both records start with the same non-zero pattern. Bytes that neither codec touches stay
    // equal, while a zero stored by just one of them shows up as a difference.
    mine.fill(0xEE);
    theirs.fill(0xEE);
    // Same idea for the header: equal starting values, so a field that one codec sets and the
    // other leaves alone is noticed, also when parsing fails.
    Vl2Header hm{9, 9, 9, 9, 9}, ht{9, 9, 9, 9, 9};
    result = Vl2TextToRecord(line, mine, hm, s);
    const int expected = reference::Vl2TextToRecord(line, theirs, ht, s);
    EXPECT_EQ(result, expected) << show(line);
    EXPECT_EQ(hm.type, ht.type) << show(line);
    EXPECT_EQ(hm.ken, ht.ken) << show(line);
    EXPECT_EQ(hm.steu, ht.steu) << show(line);
    EXPECT_EQ(hm.abt, ht.abt) << show(line);
    EXPECT_EQ(hm.ger, ht.ger) << show(line);
    // After a failure the record contents may differ; just the result and the header have to agree
    // then.
    if (result >= 0) {
        EXPECT_EQ(mine, theirs) << show(line);
    }
    return mine;
}

// Record -> line by both codecs, compared; the line the codec in use gave.
std::string compareFormat(std::span<const std::uint8_t> data, const Vl2Header& h, const Options& s, int& result) {
    // The starting text tells a codec that leaves the line alone on failure from one that clears
    // it.
    std::string mine = "untouched", theirs = "untouched";
    result = RecordToVl2Text(data, h, mine, s);
    EXPECT_EQ(result, reference::RecordToVl2Text(data, h, theirs, s)) << h.ken << " " << h.type << " " << h.steu;
    EXPECT_EQ(mine, theirs) << h.ken << " " << h.type << " " << h.steu;
    return mine;
}

// Line and list need not belong together; mutated and handwritten lines are passed as well, and
// both codecs must still build the same row.
void compareRow(std::string_view line, std::string_view list) {
    for (char separator : {';', ','}) {
        const Options o = settings(0, 0, separator);
        EXPECT_EQ(Vl2ToCsvRow(line, list, o), reference::Vl2ToCsvRow(line, list, o)) << show(line) << " / " << list;
    }
}

// Characters the mutations put into lines: digits, hex letters, signs,
// blanks, the zero byte, the line-feed codes and high bytes.
constexpr char kMutations[] = "0123456789ABCDEFabcdefx+-. \0\xD2\xD5\xF0\xFF\x80SBVVIN";

// The seed is fixed and googletest builds a new fixture for each test, so a test draws the same
// numbers however many others ran before it. The distribution's algorithm is left to the standard
// library, so another library may generate other cases.
class Differential : public ::testing::Test {
protected:
    std::mt19937 m_random{20240917};
    // Gives 0 to n - 1, so n must be at least 1; the distribution is undefined for an empty range.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }

    // The flavour shapes the bytes so that different paths are reached: evenly random bytes seldom
    // form valid text, and seldom give long runs of extremes.
    std::vector<std::uint8_t> randomData(std::size_t n, int flavour) {
        std::vector<std::uint8_t> d(n);
        for (auto& b : d) {
            switch (flavour) {
                case 0: b = static_cast<std::uint8_t>(pick(256)); break;
                case 1: b = static_cast<std::uint8_t>(pick(10)); break;            // small numbers
                case 2: b = static_cast<std::uint8_t>(pick(2) ? 0 : 0xFF); break;  // extremes
                default: b = static_cast<std::uint8_t>(' ' + pick(95)); break;     // text
            }
        }
        return d;
    }

    // Applies one to four edits. One kind cuts the line, one inserts a character and so shifts the
    // fields behind it, and the remaining two of four draws overwrite in place, which keeps the
    // length.
    std::string mutate(std::string line) {
        const int edits = 1 + pick(4);
        // A cut at position 0 empties the line; without this check the next pick would be asked
        // for a number out of none.
        for (int e = 0; e < edits && !line.empty(); ++e) {
            const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(line.size())));
            switch (pick(4)) {
                case 0: line.resize(at); break;
                // sizeof counts the zero byte inside the set, where a string length would stop;
                // the 1 taken off is the closing terminator.
                case 1: line.insert(at, 1, kMutations[pick(sizeof kMutations - 1)]); break;
                default: line[at] = kMutations[pick(sizeof kMutations - 1)]; break;
            }
        }
        return line;
    }

    // A record of every layout (and sub-layout) in both directions, its line,
    // mutations of the line, and the CSV rows of the lines.
    void runOver(int ken, int type, int steu, int rounds) {
        // The CSV column lists for both directions are fetched once, since they depend on the id
        // and not on the round.
        const std::string lists[] = {RecordDefText(0, 0, ken), RecordDefText(1, 0, ken)};
        for (int round = 0; round < rounds; ++round) {
            const Options& s = kSettings[static_cast<std::size_t>(pick(4))];
            // Half of the rounds use 497 bytes, the others 0 to 59, so data that ends before its
            // layout does is covered too.
            std::vector<std::uint8_t> data = randomData(static_cast<std::size_t>(pick(2) ? 497 : pick(60)), pick(4));
            if (!data.empty() && pick(3) == 0) data[0] = static_cast<std::uint8_t>(pick(30));  // sub-layouts
            const Vl2Header h{static_cast<std::int16_t>(type), static_cast<std::int16_t>(ken),
                              static_cast<std::int16_t>(steu), static_cast<std::int16_t>(pick(3)),
                              static_cast<std::int16_t>(pick(3))};
            int result = 0;
            const std::string line = compareFormat(data, h, s, result);
            // The failure itself has already been compared; there is no line to parse or mutate.
            if (result < 0) continue;
            int parsed = 0;
            compareParse(line, s, parsed);
            for (const std::string& list : lists) compareRow(line, list);
            for (int m = 0; m < 4; ++m) {
                const std::string bad = mutate(line);
                compareParse(bad, s, parsed);
                // Mutations 0 and 2 use the first list, 1 and 3 the second.
                compareRow(bad, lists[static_cast<std::size_t>(m & 1)]);
            }
        }
    }
};

// Five types, nine control values and three rounds make 135 generated records for each dictionary
// entry. Each line that is produced is parsed once as it is and four times mutated.
TEST_F(Differential, GeneratedRecordsOfEveryLayout) {
    const int steus[] = {0x0000, 0x0001, 0x0003, 0x0007, 0x0008, 0x0C00, 0xF002, 0x0105, 0x000F};
    for (const RecordDef& def : recordDefs()) {
        for (int type = 0; type <= 4; ++type) {
            for (int steu : steus) runOver(def.ken, type, steu, 3);
        }
    }
}

TEST_F(Differential, IdsAroundTheDictionary) {
    // The outermost values are the limits of the 16-bit header field. Larger ids would wrap in the
    // cast inside runOver and test a different id than the one listed.
    for (int ken : {0, 1, 3, 399, 400, 999, 1000, 32767, -1, -32768}) runOver(ken, pick(4), pick(16), 4);
}

TEST_F(Differential, LinesWrittenByHand) {
    // Adjacent literals join into one string, split here to show the fields; only a comma ends a
    // case, so a forgotten one silently merges two lines. The cases range from an empty line and a
    // cut head to hex digits, signs, text in number fields and missing trailing fields.
    const std::string lines[] = {
        "",
        "0",
        "000206",
        "0002060007000000",
        "0002060007000000"
        "0000",
        "0002060000000000"
        "0007Fleisch             000301",
        "0x02060007000000"
        "12ab",
        "-002060007000000"
        "0000",
        "00020600A7000000"
        "0000",
        "0002060000000000"
        "  -7Fleisch             -00301",
        "0002740000000000"
        " 1.95583"
        "1A2F"
        "123",
        "0002740000000000"
        " -100000"
        "0000"
        "000",
        "0002740000000000"
        "1.2.3.4."
        "zzzz"
        "---",
        "0002040000000000"
        "0SB"
        "Anna                ",
        "0002040000000000"
        "SB "
        "Anna                ",
        "0002790000000000"
        "2000"
        "4500"
        "00FF"
        "3600"
        "230"
        "10"
        "99"
        "230"
        "9999"
        "0x",
        "0002090000000100"
        "000042"
        "3"
        "Hallo\xD2Welt",
        "0002090000000100"
        "000042"
        "3",
        "3005120003000102"
        "000"
        "1234"
        "17"
        "12"
        "21"
        "09"
        "30"
        "0005"
        "07"
        "SB"
        "1"
        "3"
        "c",
    };
    for (const std::string& line : lines) {
        for (const Options& s : kSettings) {
            int result = 0;
            compareParse(line, s, result);
        }
        // The same two lists serve all lines, whatever id a line carries, so columns and contents
        // often do not match.
        compareRow(line, RecordDefText(0, 0, 206));
        compareRow(line, RecordDefText(0, 0, 512));
    }
}

TEST_F(Differential, FuzzCorpora) {
    namespace fs = std::filesystem;
    int files = 0;
    for (const char* folder : {"vl2_line", "bin_to_vl2", "csv_to_vl2"}) {
        // This iterator throws when a folder is missing, which fails the test instead of skipping
        // that corpus.
        for (const auto& entry : fs::directory_iterator(fs::path(VELA_RECORDS_CORPUS) / folder)) {
            // A file that cannot be read counts as an empty input.
            const std::string bytes = platform::readFile(entry.path().string()).value_or("");
            ++files;
            // The low two bits of the first byte choose the settings: '1' is 0x31 and selects
            // entry 1. An empty file takes entry 0.
            const Options s = kSettings[bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]) & 3];
            int result = 0;
            compareParse(bytes, s, result);
            // The first byte has served as the selector, so the remainder is also tried as a line
            // of its own.
            if (bytes.size() > 1) compareParse(std::string_view(bytes).substr(1), s, result);
            Telegram t;
            TelegramBytes raw{};
            // A short file leaves zeros at the end of the telegram and a long one is cut to its
            // size, so any file yields a full telegram.
            std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
            fromBytes(raw, t);
            const Vl2Header h{static_cast<std::int16_t>(t.Flag), static_cast<std::int16_t>(t.Ken),
                              static_cast<std::int16_t>(t.Steu), static_cast<std::int16_t>(t.Abt),
                              static_cast<std::int16_t>(t.Ger)};
            const std::string line = compareFormat(t.Data, h, s, result);
            // Joins the lists of both directions into one, so the row also asks for columns beyond
            // the end of the line.
            if (result >= 0) compareRow(line, RecordDefText(1, 0, t.Ken) + ";" + RecordDefText(0, 0, t.Ken));
        }
    }
    // Guards against a pass that compared nothing because the folders were empty.
    EXPECT_GT(files, 10);
}

// Every byte at every place of lines whose number fields (widths 1 to 8,
// positive and negative maxima) are read by the codec, fields in the middle
// of a line and at its end.
TEST(DifferentialLine, EveryByteInNumberFields) {
    const std::string lines[] = {
        "0002150000000100"
        "07"
        "00012345",
        "0002260000000000"
        "0001"
        "0002"
        "000003"
        "-0000004"
        "00000005",
        "0002180000000000"
        "15"
        "1600",
        "0002410000000000"
        "1"
        "0002"
        "0003"
        "000004"
        "-0000005"
        "00000006",
        "0002870000000000"
        "001" +
            std::string(20, ' ') + std::string(20, '0') +
            "0000007"
            "0000008",
    };
    for (const std::string& line : lines) {
        RecordData record;
        Vl2Header header;
        // The unchanged line has to parse first; otherwise the loops would mostly compare two
        // failures and say little about the number fields.
        ASSERT_GT(Vl2TextToRecord(line, record, header, kSettings[0]), 0) << line;
        for (const Options& s : {kSettings[0], kSettings[3]}) {
            // The first 16 characters are the head and stay intact, so the id keeps choosing the
            // same layout. The first line has 26 characters, which leaves 10 places, 256 bytes
            // each, under two settings: 5120 variants.
            for (std::size_t at = 16; at < line.size(); ++at) {
                for (int byte = 0; byte < 256; ++byte) {
                    std::string bad = line;
                    bad[at] = static_cast<char>(byte);
                    int result = 0;
                    compareParse(bad, s, result);
                    // compareParse only records a mismatch and carries on; this ends the test at
                    // the first bad variant rather than reporting thousands.
                    ASSERT_FALSE(HasFailure()) << show(bad);
                }
            }
        }
    }
}

// Number columns of every width up to nine with every byte at every place,
// in the middle of a line and at its end.
TEST(DifferentialRow, EveryByteInANumberColumn) {
    // Widths 1 to 9 add up to 45 places; with 256 bytes, two fills and two positions in the line
    // that makes 46080 comparisons.
    for (std::size_t width = 1; width <= 9; ++width) {
        const std::string list = "N1;N" + std::to_string(width) + ";C4";
        for (std::size_t at = 0; at < width; ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                // Zeros test leading zeros, sevens give large values. Even nine digits such as
                // 977777777 stay below the 32-bit limit of 2147483647.
                for (const char* fill : {"0", "7"}) {
                    std::string column(width, fill[0]);
                    column[at] = static_cast<char>(byte);
                    const std::string middle = "00" + column + "tail";
                    ASSERT_EQ(Vl2ToCsvRow(middle, list), reference::Vl2ToCsvRow(middle, list, Options{}))
                        << show(middle);
                    // Without the tail, the text column of the list has nothing left to read and
                    // the number stands at the end of the line.
                    const std::string end = "00" + column;
                    ASSERT_EQ(Vl2ToCsvRow(end, list), reference::Vl2ToCsvRow(end, list, Options{})) << show(end);
                }
            }
        }
    }
}

TEST(DifferentialClass, EveryId) {
    // Runs from below zero to past 999, so ids without a class of their own are compared as well.
    for (int ken = -2; ken <= 1000; ++ken) EXPECT_EQ(ClassifyKenID(ken), reference::ClassifyKenID(ken)) << ken;
}

}  // namespace
}  // namespace records
