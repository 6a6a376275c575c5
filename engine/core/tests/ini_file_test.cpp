/*
 * Runs TIniFile against files in a temporary folder and compares mostly the bytes left on disk, so
 * line order, spelling, comments and CR LF ends count as much as the values. An object loads the
 * file when it is constructed and answers reads from that copy. A change rewrites the whole file
 * at once, unless hold() keeps it back until commit(). Armed write faults show what remains on
 * disk and in the object when a rewrite fails. The faults, the last error and the open file count
 * outlive a single object, so tests reset them or compare with an earlier value.
 */
#include "ini_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include <string>

#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine_test_support.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine_testing::eng;

using engine::TIniFile;
using engine_testing::fileBytes;
using engine_testing::writeBytes;

class IniFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The engine writes VelaX.Log to its data folder, so this keeps the log inside the
        // temporary folder, where the unwritable file test looks for it.
        eng().config.data_folder = m_dir.path();
        // The engine is shared between tests, and a failed write leaves its code here. Without the
        // reset, a test that expects 0 could see the error of an earlier one.
        eng().config.last_error = 0;
    }
    // Must be declared before m_path, whose initializer uses it, because members are initialized
    // in the order of their declaration.
    vela_testing::TempDir m_dir;
    std::string m_path = m_dir.file("test.ini");
};

// n lines "[s]", "k001=v", "k002=v", ... as a file with CR LF line ends.
std::string sectionWithKeys(int lines) {
    // The section line counts as the first line, so 1000 lines end with k999 and 200 lines end
    // with k199.
    std::string text = "[s]\r\n";
    for (int i = 1; i < lines; ++i) {
        char key[16];
        // Up to 1000 lines the number keeps three digits, and "k999=v" with CR LF and the closing
        // NUL takes 9 of the 16 bytes.
        std::snprintf(key, sizeof key, "k%03d=v\r\n", i);
        text += key;
    }
    return text;
}

int crlfLines(const std::string& bytes) {
    int n = 0;
    // Steps over both characters of each pair. A lone LF is not counted, so a line written with
    // the wrong end lowers the result.
    for (std::size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2)) ++n;
    return n;
}

TEST_F(IniFileTest, MissingFileIsCreatedEmptyAndReadsDefaults) {
    TIniFile ini(eng(), m_path);
    EXPECT_TRUE(platform::isRegularFile(m_path));
    // The constructor alone creates the file, before any read or write. The reads that follow give
    // their defaults.
    EXPECT_EQ(fileBytes(m_path), "");
    EXPECT_EQ(ini.readString("general", "ip_offset", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("general", "device_range", 63), 63);
}

TEST_F(IniFileTest, FirstKeyOfEmptyFileGivesTwoLines) {
    // The unnamed object is destroyed at the end of this statement, so the bytes are read after it
    // has gone.
    TIniFile(eng(), m_path).writeString("general", "ip_offset", "10.1.2.3");
    EXPECT_EQ(fileBytes(m_path), "[general]\r\nip_offset=10.1.2.3\r\n");
}

TEST_F(IniFileTest, SectionsAndKeysKeepTheOrderOfTheirFirstWrite) {
    TIniFile ini(eng(), m_path);
    ini.writeString("a", "x", "1");
    ini.writeString("b", "y", "2");
    ini.writeInteger("a", "z", -3);
    ini.writeString("a", "x", "4");
    // The second write to x changes its line in place, and z joins section [a] although [b] was
    // already in the file by then.
    EXPECT_EQ(fileBytes(m_path), "[a]\r\nx=4\r\nz=-3\r\n[b]\r\ny=2\r\n");
}

TEST_F(IniFileTest, ReplacedKeyTakesTheCallersSpelling) {
    writeBytes(m_path, "[General]\r\nip_OFFSET = 1.1.1.1\r\nnext=1\r\n");
    TIniFile(eng(), m_path).writeString("general", "ip_offset", "2.2.2.2");
    // The whole key line is replaced, so the blanks around the equals sign go too, while the
    // section line keeps its capital letter.
    EXPECT_EQ(fileBytes(m_path), "[General]\r\nip_offset=2.2.2.2\r\nnext=1\r\n");
}

TEST_F(IniFileTest, ObjectsSeeTheFileAsItWasWhenTheyLoadedIt) {
    TIniFile first(eng(), m_path);
    // The first object loaded an empty file and never learns of this key, so its own rewrite below
    // drops k.
    TIniFile(eng(), m_path).writeString("s", "k", "other");
    first.writeString("s", "j", "mine");
    // The last rewrite wins.
    EXPECT_EQ(fileBytes(m_path), "[s]\r\nj=mine\r\n");
}

TEST_F(IniFileTest, LineBreaksAndNulsNeverReachTheFile) {
    TIniFile ini(eng(), m_path);
    // The length 14 is given because the value holds a NUL, at which a plain C string would end.
    // With the line breaks removed, [evil] stays inside the value and cannot start a section of
    // its own.
    ini.writeString("s\r\n[x]", "k\n", std::string("a\r\n[evil]\r\nb\0c", 14));
    EXPECT_EQ(fileBytes(m_path), "[s[x]]\r\nk=a[evil]bc\r\n");
    EXPECT_EQ(ini.readString("s[x]", "k", ""), "a[evil]bc");
}

TEST_F(IniFileTest, LongTextsAreWrittenAndReadWhole) {
    const std::string longKey(200, 'k');
    const std::string longValue(5000, 'v');
    TIniFile(eng(), m_path).writeString("s", longKey, longValue);
    EXPECT_EQ(fileBytes(m_path), "[s]\r\n" + longKey + "=" + longValue + "\r\n");
    // Reads through a new object, so the value comes from the file and not from the memory of the
    // object that wrote it.
    EXPECT_EQ(TIniFile(eng(), m_path).readString("s", longKey, ""), longValue);
}

TEST_F(IniFileTest, EveryLineOfALongFileSurvivesTheNextWrite) {
    writeBytes(m_path, sectionWithKeys(1000));
    TIniFile ini(eng(), m_path);
    EXPECT_EQ(ini.lineCount(), 1000);
    EXPECT_EQ(ini.readString("s", "k999", "none"), "v");
    ini.writeString("s", "k999", "changed");
    std::string expected = sectionWithKeys(1000);
    // Only the six characters of "k999=v" are replaced, so the CR LF after them stays and the
    // other 999 lines must match byte for byte.
    expected.replace(expected.find("k999=v"), 6, "k999=changed");
    EXPECT_EQ(fileBytes(m_path), expected);
}

TEST_F(IniFileTest, NewKeysAndSectionsAreAddedWhateverTheLength) {
    writeBytes(m_path, sectionWithKeys(200));
    TIniFile ini(eng(), m_path);
    ini.writeString("s", "fresh", "1");
    ini.writeString("t", "k", "v");
    EXPECT_EQ(fileBytes(m_path), sectionWithKeys(200) + "fresh=1\r\n[t]\r\nk=v\r\n");
    // The 200 lines at the start gain three: the new key, the new section line and its key.
    EXPECT_EQ(crlfLines(fileBytes(m_path)), 203);
}

// The failing case of a full configuration: a key after the 128th line
// changes and every comment line before it stays.
TEST_F(IniFileTest, AKeyAfterManyCommentLinesChanges) {
    std::string comments;
    for (int i = 0; i < 130; ++i) comments += "; comment line " + std::to_string(i) + "\r\n";
    writeBytes(m_path, comments + "[general]\r\nip_offset=192.168.100.10\r\n");
    TIniFile(eng(), m_path).writeString("general", "ip_offset", "127.0.0.10");
    EXPECT_EQ(fileBytes(m_path), comments + "[general]\r\nip_offset=127.0.0.10\r\n");
}

TEST_F(IniFileTest, UnwritableFileKeepsTheChangeInTheObjectAndSaysSo) {
    // The parent folder does not exist, so the file can be neither created by the constructor nor
    // written later, and ENOENT is the expected error.
    const std::string path = m_dir.path() + "/missing-folder/x.ini";
    TIniFile ini(eng(), path);
    ini.writeString("s", "k", "v");
    EXPECT_EQ(ini.readString("s", "k", ""), "v");
    EXPECT_EQ(ini.writeError(), ENOENT);
    EXPECT_EQ(eng().config.last_error, engine::kErrConfigFile);
    EXPECT_NE(fileBytes(m_dir.file("VelaX.Log")).find("Cannot write " + path + ": No such file or directory"),
              std::string::npos);
}

TEST_F(IniFileTest, AFailedRewriteLeavesTheFileAsItWas) {
    const std::string original = "[s]\r\nk=old\r\nj=2\r\n";
    writeBytes(m_path, original);
    TIniFile ini(eng(), m_path);
    // Makes the next write fail with EIO. The fault is used up by that failure, so the second
    // writeString below succeeds without disarming it.
    platform::setWriteFaultAfter(1);
    ini.writeString("s", "k", "new");
    EXPECT_EQ(fileBytes(m_path), original);
    EXPECT_EQ(ini.writeError(), EIO);
    // The next change writes everything the object holds.
    ini.writeString("s", "j", "3");
    // The value k=new from the failed write was kept in the object and reaches the file together
    // with j=3.
    EXPECT_EQ(fileBytes(m_path), "[s]\r\nk=new\r\nj=3\r\n");
}

TEST_F(IniFileTest, HeldChangesReachTheFileTogetherOrNotAtAll) {
    const std::string original = "[s]\r\nk=old\r\n";
    writeBytes(m_path, original);
    {
        TIniFile ini(eng(), m_path);
        // From here on changes stay in the object, so the file still has its old bytes after two
        // writes to two sections.
        ini.hold();
        ini.writeString("s", "k", "1");
        ini.writeString("t", "j", "2");
        EXPECT_EQ(fileBytes(m_path), original);
        platform::setWriteFaultAfter(1);
        EXPECT_EQ(ini.commit(), EIO);
        EXPECT_EQ(fileBytes(m_path), original);
    }
    TIniFile ini(eng(), m_path);
    ini.hold();
    ini.writeString("s", "k", "1");
    ini.writeString("t", "j", "2");
    // One rewrite: a fault armed for the second write is never reached.
    platform::setWriteFaultAfter(2);
    EXPECT_EQ(ini.commit(), 0);
    // The fault was not used, so it must be disarmed or it would hit a write in a later test.
    platform::setWriteFaultAfter(0);
    EXPECT_EQ(fileBytes(m_path), "[s]\r\nk=1\r\n[t]\r\nj=2\r\n");
}

TEST_F(IniFileTest, AWriteThatChangesNothingLeavesTheFileAlone) {
    writeBytes(m_path, "[s]\r\nk=same\r\n");
    TIniFile ini(eng(), m_path);
    platform::setWriteFaultAfter(1);
    ini.writeString("s", "k", "same");
    // True if no write was tried: the armed fault would have turned any attempt into EIO. Setting
    // an equal value therefore has to skip the rewrite.
    const bool armed = ini.writeError() == 0;
    platform::setWriteFaultAfter(0);
    EXPECT_TRUE(armed);
    EXPECT_EQ(eng().config.last_error, 0);
}

TEST_F(IniFileTest, CountsAsOneOpenFileWhileItLives) {
    // Compared with the earlier count, not with 0, because the engine is shared. The count stays
    // one higher after a write and drops when the object is destroyed.
    const std::int32_t before = eng().openFileCount;
    {
        TIniFile ini(eng(), m_path);
        ini.writeString("s", "k", "v");
        EXPECT_EQ(eng().openFileCount, before + 1);
    }
    EXPECT_EQ(eng().openFileCount, before);
}

// Reads from a fixture file: each case names the file's bytes, the section
// and key asked for, and the answer.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    // The default differs from every value in the files, so a key that is missing can be told from
    // one whose value is empty.
    std::string expected;  // readString with the default "DFLT"
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniFileRead : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniFileRead, FindsTheValue) {
    const ReadCase& c = GetParam();
    writeBytes(m_path, c.file);
    TIniFile ini(eng(), m_path);
    EXPECT_EQ(ini.readString(c.section, c.key, "DFLT"), c.expected);
}

const std::string kGeneral = "[General]\r\nip_OFFSET  = 10.0.0.1  \r\nIpx=1\r\n[other]\r\nkey=other\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, IniFileRead,
    ::testing::Values(
        ReadCase{"NameCaseAndBlanksBeforeEqualsIgnored", kGeneral, "general", "ip_offset", "10.0.0.1  "},
        ReadCase{"FirstCharacterCaseCounts", kGeneral, "general", "ipx", "DFLT"},
        ReadCase{"KeyOfAnotherSectionIsNotSeen", kGeneral, "general", "key", "DFLT"},
        ReadCase{"MissingSection", kGeneral, "absent", "ip_offset", "DFLT"},
        ReadCase{"SecondSection", kGeneral, "OTHER", "key", "other"},
        ReadCase{"LeadingControlCharactersSkipped", "[s]\r\nk=\t \x01value\r\n", "s", "k", "value"},
        ReadCase{"LeadingNonAsciiByteStays", "[s]\r\nk=\xE4pfel\r\n", "s", "k", "\xE4pfel"},
        ReadCase{"TrailingNonAsciiAfterNameIgnored", "[s]\r\nk\xA0=v\r\n", "s", "k", "v"},
        ReadCase{"EmptyValueIsNotTheDefault", "[s]\r\nk=\r\n", "s", "k", ""},
        ReadCase{"LineWithoutEqualsHasAnEmptyValue", "[s]\r\nflag\r\n", "s", "flag", ""},
        ReadCase{"LongValueReadWhole", "[s]\r\nk=" + std::string(2000, 'v') + "\r\n", "s", "k", std::string(2000, 'v')},
        ReadCase{"LfOnlyLinesReadWhole", "[s]\nk=value\nj=2\n", "s", "k", "value"},
        ReadCase{"LastLineWithoutLineEnd", "[s]\r\nk=value", "s", "k", "value"},
        ReadCase{"LongLineStaysOneLine", "[s]\r\n" + std::string(255, 'x') + "k=split\r\n", "s", "k", "DFLT"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

struct IntegerCase {
    const char* name;
    const char* value;
    std::int32_t expected;
};

void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }

class IniFileInteger : public IniFileTest, public ::testing::WithParamInterface<IntegerCase> {};

TEST_P(IniFileInteger, ReadsLeadingDigits) {
    writeBytes(m_path, std::string("[s]\r\nn=") + GetParam().value + "\r\n");
    // The default 99 must not appear in any case, because the key is present: text without digits
    // and an empty value both give 0.
    EXPECT_EQ(TIniFile(eng(), m_path).readInteger("s", "n", 99), GetParam().expected);
}

// 4294967297 is 2^32 + 1, which would become 1 if it wrapped to 32 bits. The expected answer is
// the largest 32-bit value instead.
INSTANTIATE_TEST_SUITE_P(Cases, IniFileInteger,
                         ::testing::Values(IntegerCase{"Plain", "63", 63}, IntegerCase{"Negative", "-12abc", -12},
                                           IntegerCase{"NoDigits", "abc", 0}, IntegerCase{"Empty", "", 0},
                                           IntegerCase{"Saturates", "4294967297", 2147483647}),
                         [](const ::testing::TestParamInfo<IntegerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
