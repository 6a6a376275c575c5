// The three workers end to end on real files, and cabinets exchanged with
// the gcab command-line tool both ways.
#include "cabinet/cab_dm.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cab_test_util.h"
#include "platform/bytes.h"
#include "platform/child_process.h"
#include "platform/contained_folder.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

using namespace cabinet;
using cabtest::entryNames;
using cabtest::reportedLines;
using cabtest::tree;
namespace fs = std::filesystem;

namespace {

// These tests run FileToCab, DirToCab and CabToDir on files in a temporary folder and check the
// answer, 0 or -1, together with the names in the cabinet and the lines given to the callback.
// What the workers do not offer, such as refusing single files or the run flag, is tested on
// TSTCabWriter and TSTCabReader directly. The last test passes cabinets to and from an outside
// tool, so that the writer and the reader are not judged by each other alone.
class CabWorkers : public ::testing::Test {
protected:
    // The list of lines is static and outlives each test, so without this a test would also see
    // the lines of those before it.
    void SetUp() override { reportedLines().clear(); }

    std::string put(const std::string& name, const std::string& data) {
        const std::string path = dir.file(name);
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(platform::writeFile(path, data));
        return path;
    }
    // A tree below dir/`root` with bytes of every value, an empty file and
    // a subfolder two deep.
    void makeTree(const std::string& root) {
        std::string all;
        // 7 is odd, so the values run through all 256 before they repeat: 1, 8, 15 and so on.
        // 70000 bytes are more than two cabinet data blocks of 32768, so the file covers the
        // passage from block to block.
        for (int i = 0; i < 70000; ++i) all += static_cast<char>((i * 7 + 1) & 0xFF);
        put(root + "/a.txt", "first file\r\n");
        put(root + "/bin.dat", all);
        put(root + "/empty", "");
        put(root + "/b/c.txt", "in b");
        put(root + "/b/d/e.csv", "Ken;Abt\n1;2\n");
    }

    vela_testing::TempDir dir;
};

bool sameBytes(const std::string& a, const std::string& b) { return platform::readFile(a) == platform::readFile(b); }

}  // namespace

// The status file is found by name: plu.csv takes plu_Status.csv beside it. The cabinet takes the
// same base name with the extension .Cab.
TEST_F(CabWorkers, FileToCabPacksTheFileAndItsStatusFile) {
    const std::string plu = put("data/plu.csv", "Ken;Abt\n");
    put("data/plu_Status.csv", "ok\n");
    ASSERT_EQ(FileToCab(cabtest::recordLine, plu), 0);
    EXPECT_EQ(entryNames(dir.file("data/plu.Cab")), (std::vector<std::string>{"plu.csv", "plu_Status.csv"}));
    EXPECT_EQ(reportedLines(), (std::vector<std::string>{plu, dir.file("data/plu_Status.csv")}));

    // Packing again replaces the cabinet; were the old one extended, the status file would still
    // be listed. Its absence is no error.
    fs::remove(dir.file("data/plu_Status.csv"));
    ASSERT_EQ(FileToCab(nullptr, plu), 0);
    EXPECT_EQ(entryNames(dir.file("data/plu.Cab")), std::vector<std::string>{"plu.csv"});
}

TEST_F(CabWorkers, FileToCabRefusesAMissingFileAndACabinetThatIsTheFileItself) {
    EXPECT_EQ(FileToCab(nullptr, dir.file("none.csv")), -1);
    // A refused call must not leave an empty cabinet behind.
    EXPECT_TRUE(tree(dir.path()).empty());

    // For data.Cab the name of the cabinet would be data.Cab again, so writing it would destroy
    // the file to be packed.
    const std::string cab = put("data.Cab", "precious");
    EXPECT_EQ(FileToCab(nullptr, cab), -1);
    EXPECT_EQ(*platform::readFile(cab), "precious");
}

TEST_F(CabWorkers, DirToCabAndCabToDirGiveBackTheTreeByteForByte) {
    makeTree("src");
    // The extension .xyz is replaced, which is why the cabinet is looked for as tree.Cab.
    ASSERT_EQ(DirToCab(cabtest::recordLine, dir.file("src/*.*"), dir.file("out/tree.xyz")), 0);
    // One line for each of the five files; the folders b and b/d get none.
    EXPECT_EQ(reportedLines().size(), 5u);
    // The order is part of what is checked: the files of a folder come before those of its
    // subfolders.
    EXPECT_EQ(entryNames(dir.file("out/tree.Cab")),
              (std::vector<std::string>{"a.txt", "bin.dat", "empty", "b\\c.txt", "b\\d\\e.csv"}));

    reportedLines().clear();
    ASSERT_EQ(CabToDir(cabtest::recordLine, dir.file("out/tree.Cab"), dir.file("new/place")), 0);
    EXPECT_EQ(tree(dir.file("new/place")), tree(dir.file("src")));
    for (const char* f : {"a.txt", "bin.dat", "empty", "b/c.txt", "b/d/e.csv"})
        EXPECT_TRUE(sameBytes(dir.file(std::string("src/") + f), dir.file(std::string("new/place/") + f))) << f;
    ASSERT_FALSE(reportedLines().empty());
    // A single cabinet has no successor, so the name and the disk are empty and two spaces stand
    // in their place.
    EXPECT_EQ(reportedLines()[0], "NCab  DName  Path " + dir.file("out/") + " ID 0 No 0");
    EXPECT_EQ(reportedLines()[1], dir.file("new/place/a.txt"));
}

// The mask chooses files, not the folders to enter: b and b/d do not match *.csv, yet e.csv is
// found in them. The target has no extension, so .Cab is added.
TEST_F(CabWorkers, DirToCabTakesTheMaskInEveryFolder) {
    makeTree("src");
    ASSERT_EQ(DirToCab(nullptr, dir.file("src/*.csv"), dir.file("csv")), 0);
    EXPECT_EQ(entryNames(dir.file("csv.Cab")), std::vector<std::string>{"b\\d\\e.csv"});
}

TEST_F(CabWorkers, TimesAndReadOnlyTravelWithTheFiles) {
    // The seconds are even on purpose. Cabinets keep times in DOS form, in steps of two seconds,
    // so 43 would not come back as 43.
    const platform::LocalTime when = platform::civilTime(2009, 11, 3, 8, 15, 42);
    const auto seconds = platform::fromLocalTime(when);
    {
        // The block ends the life of the folder and file objects before the packing starts; commit
        // gives the file its time and the read-only mark.
        platform::ContainedFolder root = platform::ContainedFolder::open(dir.file("src"));
        platform::ContainedFile out = root.create({"old.txt"});
        ASSERT_TRUE(out.write(platform::asBytes("old")));
        ASSERT_EQ(out.commit({when, true}), 0);
    }
    ASSERT_EQ(DirToCab(nullptr, dir.file("src/*.*"), dir.file("t.Cab")), 0);
    cabinet::TSTCabReader reader;
    reader.EnumFilesEntries(dir.file("t.Cab"), [&](const CabFileEntry& e) {
        EXPECT_EQ(e.date, dosDate(when));
        EXPECT_EQ(e.time, dosTime(when));
        // The archive mark is set as well, though the source was only made read-only.
        EXPECT_EQ(e.attribs, kAttrReadOnly | kAttrArchive);
        return true;
    });
    ASSERT_EQ(CabToDir(nullptr, dir.file("t.Cab"), dir.file("dst")), 0);
    const auto stamp = platform::fileStamp(dir.file("dst/old.txt"));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->readOnly);
    EXPECT_EQ(platform::fromLocalTime(stamp->modified), seconds);
}

TEST_F(CabWorkers, CabToDirReplacesAReadOnlyFileInTheWay) {
    put("src/f.txt", "new");
    ASSERT_EQ(DirToCab(nullptr, dir.file("src/*.*"), dir.file("c.Cab")), 0);
    put("dst/f.txt", "old");
    // Only reading is allowed, so the old file cannot simply be opened and written over; it has to
    // be replaced.
    fs::permissions(dir.file("dst/f.txt"), fs::perms::owner_read);
    ASSERT_EQ(CabToDir(nullptr, dir.file("c.Cab"), dir.file("dst")), 0);
    EXPECT_EQ(*platform::readFile(dir.file("dst/f.txt")), "new");
}

TEST_F(CabWorkers, CabToDirWithoutCabinetAnswersMinusOneAndCreatesNothing) {
    EXPECT_EQ(CabToDir(nullptr, dir.file("none.Cab"), dir.file("dst")), -1);
    // The destination must not be made before the cabinet has been opened.
    EXPECT_TRUE(tree(dir.path()).empty());
}

TEST_F(CabWorkers, TheCallbackBelongsToItsCallOnly) {
    put("src/f.txt", "x");
    ASSERT_EQ(DirToCab(cabtest::recordLine, dir.file("src/*.*"), dir.file("c.Cab")), 0);
    const auto lines = reportedLines().size();
    ASSERT_GT(lines, 0u);
    // The second and third calls pass no callback. If the first one's were kept, the list would
    // grow beyond the number noted above.
    ASSERT_EQ(DirToCab(nullptr, dir.file("src/*.*"), dir.file("c.Cab")), 0);
    ASSERT_EQ(CabToDir(nullptr, dir.file("c.Cab"), dir.file("dst")), 0);
    EXPECT_EQ(reportedLines().size(), lines);
}

TEST_F(CabWorkers, AFailureIsReportedAndAnsweredMinusOne) {
    put("src/f.txt", "x");
    // A file stands where the target needs a folder, so the cabinet cannot be created whatever
    // rights the user has.
    put("blocker", "a file where the cabinet's folder should be");
    EXPECT_EQ(DirToCab(cabtest::recordLine, dir.file("src/*.*"), dir.file("blocker/c.Cab")), -1);
    ASSERT_FALSE(reportedLines().empty());
    // Only the start is compared; what follows the code is left open.
    EXPECT_EQ(reportedLines().back().rfind("Could not create cabinet file [0x0006]", 0), 0u) << reportedLines().back();

    put("notcab.Cab", "this is no cabinet at all, just some words");
    reportedLines().clear();
    EXPECT_EQ(CabToDir(cabtest::recordLine, dir.file("notcab.Cab"), dir.file("dst")), -1);
    // The whole list is compared: the failure is the only line, with no cabinet information before
    // it.
    EXPECT_EQ(reportedLines(), std::vector<std::string>{"Cabinet file does not have the correct format [0x0002]"});
}

TEST_F(CabWorkers, TheWriterMakesNoLzx) {
    put("f.txt", "x");
    TSTCabWriter w;  // LZX by default, which the writer does not make
    // Open still succeeds with this setting; the refusal comes when the first file is added.
    w.Open(dir.file("l.Cab"));
    try {
        w.AddFile(dir.file("f.txt"), "f.txt");
        FAIL() << "LZX accepted";
    } catch (const ESTCabinet& e) {
        EXPECT_STREQ(e.what(), "Unknown compression type [0x0005]");
        EXPECT_TRUE(e.IsCompressing());
    }
}

TEST_F(CabWorkers, TheWriterSkipsWhatItsEventRefusesAndDropsALeadingBackslash) {
    put("a.txt", "a");
    put("b.txt", "b");
    put("c.txt", "c");
    TSTCabWriter w;
    w.SetCompressionType(cctNone);
    // Answering false skips the file without an error, and the files after it are still added.
    w.OnBeforeFileAdd = [](const std::string& src) { return src.find("b.txt") == std::string::npos; };
    w.Open(dir.file("f.Cab"));
    // Only the backslash in front is dropped; the folder x stays in the name.
    w.AddFile(dir.file("a.txt"), "\\x\\a.txt");
    w.AddFile(dir.file("b.txt"), "b.txt");
    w.AddFile(dir.file("c.txt"), "c.txt");
    w.Close(true);
    CabInfo info;
    TSTCabReader r;
    ASSERT_TRUE(r.IsCabinet(dir.file("f.Cab"), info));
    // The skipped file does not break the folder, so a.txt and c.txt share one.
    EXPECT_EQ(info.cFolders, 1);
    EXPECT_EQ(entryNames(dir.file("f.Cab")), (std::vector<std::string>{"x\\a.txt", "c.txt"}));
}

TEST_F(CabWorkers, ARunFlagIsNotedAndNothingRuns) {
    put("src/run.sh", "#!/bin/sh\ntouch ran\n");
    TSTCabWriter w;
    w.SetCompressionType(cctMsZip);
    w.Open(dir.file("r.Cab"));
    // The flag is stored with the entry, and the reader's option below asks for it to be honoured.
    // Even with both set, the outcome is a line in the log.
    w.AddFile(dir.file("src/run.sh"), "run.sh", cafoExecuteOnExtract);
    w.Close(true);
    TSTCabReader r;
    r.Options = croExecuteOnExtract;
    std::vector<std::string> log;
    r.OnLog = [&](const std::string& line) { log.push_back(line); };
    r.ExtractFiles(dir.file("r.Cab"), dir.file("dst"));
    EXPECT_EQ(log, std::vector<std::string>{"Not opened after extraction: " + dir.file("dst/run.sh")});
    EXPECT_EQ(tree(dir.file("dst")), std::vector<std::string>{"run.sh"});
}

// The gcab tool of Debian stands for the other makers' cabinet tools.
TEST_F(CabWorkers, CabinetsOfTheGcabToolReadAndOursReadByIt) {
    makeTree("src");
    platform::ChildOptions inSrc;
    // The tool is run inside src so that the names given to it, and stored by it, are relative
    // like ours.
    inSrc.workingFolder = dir.file("src");
    const auto made = platform::runChild({"/usr/bin/" GCAB_TOOL, "-c", "-z", dir.file("theirs.cab"), "a.txt", "bin.dat",
                                          "empty", "b/c.txt", "b/d/e.csv"},
                                         inSrc);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    ASSERT_EQ(CabToDir(nullptr, dir.file("theirs.cab"), dir.file("from_theirs")), 0);
    for (const char* f : {"a.txt", "bin.dat", "empty", "b/c.txt", "b/d/e.csv"})
        EXPECT_TRUE(sameBytes(dir.file(std::string("src/") + f), dir.file(std::string("from_theirs/") + f))) << f;

    // The other direction: the same tree packed by DirToCab has to come out of the tool unchanged,
    // files in subfolders included.
    ASSERT_EQ(DirToCab(nullptr, dir.file("src/*.*"), dir.file("ours.Cab")), 0);
    fs::create_directories(dir.file("from_ours"));
    const auto extracted =
        platform::runChild({"/usr/bin/" GCAB_TOOL, "-x", "-C", dir.file("from_ours"), dir.file("ours.Cab")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    for (const char* f : {"a.txt", "bin.dat", "empty", "b/c.txt", "b/d/e.csv"})
        EXPECT_TRUE(sameBytes(dir.file(std::string("src/") + f), dir.file(std::string("from_ours/") + f))) << f;
}
