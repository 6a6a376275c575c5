// Cabinets made to harm: names that lead out of the destination, sets that
// loop or reach elsewhere, damaged data. Each is refused with the reader's
// error text, and nothing is written outside the destination.
#include <gtest/gtest.h>

#include <filesystem>

#include "cab_builder.h"
#include "cab_test_util.h"
#include "cabinet/cab_dm.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

using namespace cabinet;
using cabtest::BuiltCabinet;
using cabtest::BuiltFile;
using cabtest::reportedLines;
using cabtest::tree;
namespace fs = std::filesystem;

namespace {

// The tests here build a cabinet in memory, put it on disk below a fresh temporary folder, run
// CabToDir on it and judge three things: the return value, the lines the callback recorded and the
// folder tree afterwards. Bad names, a planted link and damaged data have to end in -1. Odd links
// between cabinets end in 0 with the files that could be reached. The recorded lines live in one
// list shared by the whole process, so a test that reads them clears it before the call.
struct HostileName {
    // Becomes the last part of the test's name, so it has to be unique among the values and made
    // of letters and digits.
    const char* label;
    // Stored in the cabinet as it stands, as the name of the second file.
    const char* name;
};

class CabHostileNames : public ::testing::TestWithParam<HostileName> {};

// An honest file first, so that a reader that writes as it goes would
// leave something behind.
BuiltCabinet withName(const std::string& name) {
    BuiltCabinet b;
    b.files = {{"honest.txt", "fine"}, {name, "evil"}};
    return b;
}

}  // namespace

TEST_P(CabHostileNames, AreRefusedBeforeAnythingIsWritten) {
    vela_testing::TempDir dir;
    reportedLines().clear();
    ASSERT_TRUE(cabtest::putFile(dir.file("in/h.cab"), cabtest::buildCabinet(withName(GetParam().name))));
    // The destination lies two levels deep so that names climbing out still land inside the
    // temporary folder, where tree() sees them: "..\\evil.txt" would give jail/evil.txt, and
    // "a\\..\\..\\..\\evil.txt" would go from a to dst, to jail, to the top.
    fs::create_directories(dir.file("jail/dst"));
    EXPECT_EQ(CabToDir(cabtest::recordLine, dir.file("in/h.cab"), dir.file("jail/dst")), -1);
    // back() on an empty vector is undefined, so the test has to stop here when nothing was
    // recorded.
    ASSERT_FALSE(reportedLines().empty());
    EXPECT_EQ(reportedLines().back(), "Cabinet file is corrupt [0x0004]");
    // The whole temporary folder is compared, not just dst. honest.txt must be missing as well,
    // although it comes first and its own name is fine.
    EXPECT_EQ(tree(dir.path()), (std::vector<std::string>{"in", "in/h.cab", "jail", "jail/dst"}));
    // The root folder is outside what tree() lists, so it is looked at by itself. Comparing the
    // content keeps an unrelated /evil.txt of the machine from failing the test.
    EXPECT_FALSE(fs::exists("/evil.txt") && platform::readFile("/evil.txt") == std::string("evil"));
}

INSTANTIATE_TEST_SUITE_P(Names, CabHostileNames,
                         ::testing::Values(HostileName{"DotDot", "..\\evil.txt"},
                                           HostileName{"DotDotDeep", "a\\..\\..\\..\\evil.txt"},
                                           HostileName{"DotDotSlash", "a/../../evil.txt"},
                                           HostileName{"AbsoluteBackslash", "\\tmp\\evil.txt"},
                                           HostileName{"AbsoluteSlash", "/tmp/evil.txt"},
                                           HostileName{"Drive", "C:\\evil.txt"},
                                           HostileName{"Stream", "honest.txt:evil"}, HostileName{"Empty", ""}),
                         [](const auto& info) { return std::string(info.param.label); });

// Joined to the destination, the entry's name is dst/sub/f.txt, which through the link would be
// outside/f.txt. The name itself is harmless, so checking names alone would not catch this.
TEST(CabHostile, ALinkPlantedInTheDestinationIsNotFollowed) {
    vela_testing::TempDir dir;
    BuiltCabinet b;
    b.files = {{"sub\\f.txt", "through the link"}};
    ASSERT_TRUE(cabtest::putFile(dir.file("l.cab"), cabtest::buildCabinet(b)));
    fs::create_directories(dir.file("dst"));
    fs::create_directories(dir.file("outside"));
    fs::create_directory_symlink(dir.file("outside"), dir.file("dst/sub"));
    reportedLines().clear();
    EXPECT_EQ(CabToDir(cabtest::recordLine, dir.file("l.cab"), dir.file("dst")), -1);
    // rfind with position 0 tests for a prefix; the text after the line break is left open.
    EXPECT_EQ(reportedLines().back().rfind("Failure writing to target file [0x0008].\r\n", 0), 0u);
    // The linked folder is listed directly because the recursive iterator in tree() does not enter
    // links to folders.
    EXPECT_TRUE(tree(dir.file("outside")).empty());
}

// The chain is a, b, c and back to a. The loop is no error: the call answers 0 once each cabinet
// has been read a single time.
TEST(CabHostile, ALoopingSetIsFollowedOnceRoundAndEnds) {
    vela_testing::TempDir dir;
    BuiltCabinet a, b, c;
    a.files = {{"a.txt", "A"}};
    a.nextCabinet = "b.cab";
    // Only this cabinet names the disk of its successor, so just the first information line below
    // has text after DName.
    a.nextDisk = "Disk2";
    b.files = {{"b.txt", "B"}};
    b.iCabinet = 1;
    b.prevCabinet = "a.cab";
    b.nextCabinet = "c.cab";
    c.files = {{"c.txt", "C"}};
    c.iCabinet = 2;
    c.prevCabinet = "b.cab";
    c.nextCabinet = "a.cab";  // back to the start
    ASSERT_TRUE(cabtest::putFile(dir.file("a.cab"), cabtest::buildCabinet(a)));
    ASSERT_TRUE(cabtest::putFile(dir.file("b.cab"), cabtest::buildCabinet(b)));
    ASSERT_TRUE(cabtest::putFile(dir.file("c.cab"), cabtest::buildCabinet(c)));
    reportedLines().clear();
    ASSERT_EQ(CabToDir(cabtest::recordLine, dir.file("a.cab"), dir.file("dst")), 0);
    EXPECT_EQ(tree(dir.file("dst")), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // Cabinet by cabinet: its information, then its files.
    const std::string path = " Path " + dir.path() + "/ ID 19755 No ";
    // The last information line still announces a.cab as the next cabinet, but no fourth one
    // follows and a.txt is not reported again.
    EXPECT_EQ(reportedLines(), (std::vector<std::string>{
                                   "NCab " + dir.file("b.cab") + " DName Disk2" + path + "0", dir.file("dst/a.txt"),
                                   "NCab " + dir.file("c.cab") + " DName " + path + "1", dir.file("dst/b.txt"),
                                   "NCab " + dir.file("a.cab") + " DName " + path + "2", dir.file("dst/c.txt")}));
}

// The shortest loop: the next cabinet is the one already open. The null callback also shows that
// the reader runs without anyone listening.
TEST(CabHostile, ACabinetThatNamesItselfAsNextEnds) {
    vela_testing::TempDir dir;
    BuiltCabinet a;
    a.files = {{"a.txt", "A"}};
    a.nextCabinet = "a.cab";
    ASSERT_TRUE(cabtest::putFile(dir.file("a.cab"), cabtest::buildCabinet(a)));
    ASSERT_EQ(CabToDir(nullptr, dir.file("a.cab"), dir.file("dst")), 0);
    EXPECT_EQ(tree(dir.file("dst")), std::vector<std::string>{"a.txt"});
}

TEST(CabHostile, ANextCabinetIsOnlyTakenBesideTheCurrentOne) {
    vela_testing::TempDir dir;
    BuiltCabinet a, other;
    a.files = {{"a.txt", "A"}};
    other.files = {{"other.txt", "O"}};
    // With this and the number 1 the other cabinet passes for the second of the set, so a reader
    // that followed the path would find a fitting continuation and write other.txt.
    other.prevCabinet = "a.cab";
    other.iCabinet = 1;
    ASSERT_TRUE(cabtest::putFile(dir.file("elsewhere/o.cab"), cabtest::buildCabinet(other)));
    // The first two names lead from in/ to the existing cabinet, once with each separator; the
    // third is absolute. In each case the set simply ends after a.cab, with 0.
    for (const char* next : {"../elsewhere/o.cab", "..\\elsewhere\\o.cab", "/tmp/o.cab"}) {
        a.nextCabinet = next;
        ASSERT_TRUE(cabtest::putFile(dir.file("in/a.cab"), cabtest::buildCabinet(a)));
        // Without this, a.txt from the round before could stand in for one that was not extracted.
        fs::remove_all(dir.file("dst"));
        ASSERT_EQ(CabToDir(nullptr, dir.file("in/a.cab"), dir.file("dst")), 0) << next;
        EXPECT_EQ(tree(dir.file("dst")), std::vector<std::string>{"a.txt"}) << next;
    }
}

TEST(CabHostile, ADamagedBlockIsRefusedAndLeavesNoFile) {
    vela_testing::TempDir dir;
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> texts;  // either is the reader's answer
    };
    BuiltCabinet bad;
    bad.files = {{"f.txt", "some data"}};
    bad.badChecksum = true;

    // One of our MSZIP cabinets with its first block signature broken.
    std::string zipped;
    {
        // A run of one letter packs well, and DirToCab is used because the block signature has to
        // come from a real MSZIP cabinet.
        ASSERT_TRUE(cabtest::putFile(dir.file("src/f.txt"), std::string(5000, 'z')));
        ASSERT_EQ(DirToCab(nullptr, dir.file("src/*.*"), dir.file("z.Cab")), 0);
        zipped = *platform::readFile(dir.file("z.Cab"));
        const auto ck = zipped.find("CK");
        ASSERT_NE(ck, std::string::npos);
        zipped[ck] = 'X';
    }
    BuiltCabinet longer;
    longer.files = {{"f.txt", std::string(300, 'q')}};
    std::string cut = cabtest::buildCabinet(longer);
    // Everything the cabinet states about its sizes was worked out before the cut, so the data
    // ends earlier than announced.
    cut.resize(cut.size() - 100);

    // Two of the cases accept either text, since the damage may be noticed while reading the block
    // or while unpacking it.
    const std::vector<Case> cases = {
        {"checksum", cabtest::buildCabinet(bad), {"Cabinet file is corrupt [0x0004]"}},
        {"mszip",
         zipped,
         {"Failure decompressing data from a cabinet file [0x0007]", "Cabinet file is corrupt [0x0004]"}},
        {"cut", cut, {"Cabinet file is corrupt [0x0004]", "Failure decompressing data from a cabinet file [0x0007]"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(cabtest::putFile(dir.file("d.cab"), c.bytes));
        fs::remove_all(dir.file("dst"));
        reportedLines().clear();
        EXPECT_EQ(CabToDir(cabtest::recordLine, dir.file("d.cab"), dir.file("dst")), -1) << c.label;
        ASSERT_FALSE(reportedLines().empty()) << c.label;
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), reportedLines().back()), c.texts.end())
            << c.label << ": " << reportedLines().back();
        // tree() gives an empty list for a missing folder too, so it is left open whether dst
        // itself was made.
        EXPECT_TRUE(tree(dir.file("dst")).empty()) << c.label;
    }
}
