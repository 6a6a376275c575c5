#include "ini_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "engine/dispatcher.h"
#include "engine_test_support.h"
#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

namespace {

using engine::TIniFile;
using engine_testing::fileBytes;
using engine_testing::writeBytes;

class IniFileTest : public ::testing::Test {
protected:
    vela_testing::TempDir m_dir;
    std::string m_path = m_dir.file("test.ini");
};

// n lines "[s]", "k001=v", "k002=v", ... as a file with CR LF line ends.
std::string sectionWithKeys(int lines) {
    std::string text = "[s]\r\n";
    for (int i = 1; i < lines; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "k%03d=v\r\n", i);
        text += key;
    }
    return text;
}

int crlfLines(const std::string& bytes) {
    int n = 0;
    for (std::size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2)) ++n;
    return n;
}

TEST_F(IniFileTest, MissingFileIsCreatedEmptyAndReadsDefaults) {
    TIniFile ini(m_path);
    EXPECT_TRUE(platform::isRegularFile(m_path));
    EXPECT_EQ(fileBytes(m_path), "");
    EXPECT_EQ(ini.readString("general", "ip_offset", "dflt"), "dflt");
    EXPECT_EQ(ini.readInteger("general", "device_range", 63), 63);
}

TEST_F(IniFileTest, FirstKeyOfEmptyFileGivesTwoLines) {
    TIniFile(m_path).writeString("general", "ip_offset", "10.1.2.3");
    EXPECT_EQ(fileBytes(m_path), "[general]\r\nip_offset=10.1.2.3\r\n");
}

TEST_F(IniFileTest, SectionsAndKeysKeepTheOrderOfTheirFirstWrite) {
    TIniFile ini(m_path);
    ini.writeString("a", "x", "1");
    ini.writeString("b", "y", "2");
    ini.writeInteger("a", "z", -3);
    ini.writeString("a", "x", "4");
    EXPECT_EQ(fileBytes(m_path), "[a]\r\nx=4\r\nz=-3\r\n[b]\r\ny=2\r\n");
}

TEST_F(IniFileTest, ReplacedKeyTakesTheCallersSpelling) {
    writeBytes(m_path, "[General]\r\nip_OFFSET = 1.1.1.1\r\nnext=1\r\n");
    TIniFile(m_path).writeString("general", "ip_offset", "2.2.2.2");
    EXPECT_EQ(fileBytes(m_path), "[General]\r\nip_offset=2.2.2.2\r\nnext=1\r\n");
}

TEST_F(IniFileTest, ObjectsSeeTheFileAsItWasWhenTheyLoadedIt) {
    TIniFile first(m_path);
    TIniFile(m_path).writeString("s", "k", "other");
    first.writeString("s", "j", "mine");
    // The last rewrite wins.
    EXPECT_EQ(fileBytes(m_path), "[s]\r\nj=mine\r\n");
}

TEST_F(IniFileTest, LineBreaksAndNulsNeverReachTheFile) {
    TIniFile ini(m_path);
    ini.writeString("s\r\n[x]", "k\n", std::string("a\r\n[evil]\r\nb\0c", 14));
    EXPECT_EQ(fileBytes(m_path), "[s[x]]\r\nk=a[evil]bc\r\n");
    EXPECT_EQ(ini.readString("s[x]", "k", ""), "a[evil]bc");
}

TEST_F(IniFileTest, OverlongTextsAreCutToTheirFields) {
    const std::string longKey(200, 'k');
    const std::string longValue(300, 'v');
    TIniFile(m_path).writeString("s", longKey, longValue);
    const std::string bytes = fileBytes(m_path);
    // key 127 + "=" + value up to a 255-character line.
    EXPECT_EQ(bytes, "[s]\r\n" + std::string(127, 'k') + "=" + std::string(127, 'v') + "\r\n");
}

TEST_F(IniFileTest, FileOf130LinesLoads128AndTheNextWriteShortensIt) {
    writeBytes(m_path, sectionWithKeys(130));
    TIniFile ini(m_path);
    EXPECT_EQ(ini.lineCount(), 128);
    EXPECT_EQ(ini.readString("s", "k128", "none"), "none");
    ini.writeString("s", "k001", "changed");
    std::string expected = sectionWithKeys(128);
    expected.replace(expected.find("k001=v"), 6, "k001=changed");
    EXPECT_EQ(fileBytes(m_path), expected);
}

TEST_F(IniFileTest, With127LinesNewKeysAreDroppedAndExistingOnesChange) {
    const std::string original = sectionWithKeys(127);
    writeBytes(m_path, original);
    TIniFile ini(m_path);
    ini.writeString("s", "fresh", "1");
    ini.writeString("t", "fresh", "1");
    EXPECT_EQ(fileBytes(m_path), original);
    EXPECT_EQ(ini.readString("s", "fresh", "dropped"), "dropped");
    ini.writeString("s", "k126", "x");
    EXPECT_EQ(crlfLines(fileBytes(m_path)), 127);
    EXPECT_NE(fileBytes(m_path).find("k126=x\r\n"), std::string::npos);
}

TEST_F(IniFileTest, With126LinesANewSectionGetsItsHeaderOnly) {
    writeBytes(m_path, sectionWithKeys(126));
    TIniFile(m_path).writeString("t", "k", "v");
    EXPECT_EQ(fileBytes(m_path), sectionWithKeys(126) + "[t]\r\n");
}

TEST_F(IniFileTest, UnwritableFileKeepsTheChangeInTheObject) {
    TIniFile ini(m_dir.path() + "/missing-folder/x.ini");
    ini.writeString("s", "k", "v");
    EXPECT_EQ(ini.readString("s", "k", ""), "v");
}

TEST_F(IniFileTest, CountsAsOneOpenFileWhileItLives) {
    const std::int32_t before = engine::openFileCount();
    {
        TIniFile ini(m_path);
        ini.writeString("s", "k", "v");
        EXPECT_EQ(engine::openFileCount(), before + 1);
    }
    EXPECT_EQ(engine::openFileCount(), before);
}

// Reads from a fixture file: each case names the file's bytes, the section
// and key asked for, and the answer.
struct ReadCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    std::string expected;  // readString with the default "DFLT"
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniFileRead : public IniFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniFileRead, FindsTheValue) {
    const ReadCase& c = GetParam();
    writeBytes(m_path, c.file);
    TIniFile ini(m_path);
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
        ReadCase{"ValueCutAtThe128thCharacterOfTheLine", "[s]\r\nk=" + std::string(200, 'v') + "\r\n", "s", "k",
                 std::string(126, 'v')},
        ReadCase{"LfOnlyLinesReadWhole", "[s]\nk=value\nj=2\n", "s", "k", "value"},
        ReadCase{"LastLineWithoutLineEnd", "[s]\r\nk=value", "s", "k", "value"},
        ReadCase{"LongLineContinuesAsTheNextLine", "[s]\r\n" + std::string(255, 'x') + "k=split\r\n", "s", "k",
                 "split"}),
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
    EXPECT_EQ(TIniFile(m_path).readInteger("s", "n", 99), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, IniFileInteger,
                         ::testing::Values(IntegerCase{"Plain", "63", 63}, IntegerCase{"Negative", "-12abc", -12},
                                           IntegerCase{"NoDigits", "abc", 0}, IntegerCase{"Empty", "", 0},
                                           IntegerCase{"Saturates", "4294967297", 2147483647}),
                         [](const ::testing::TestParamInfo<IntegerCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
