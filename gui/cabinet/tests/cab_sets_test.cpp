// Cabinet sets: a tree packed into several cabinets by the size threshold
// and read back across the set, the file-count thresholds and the StartNew
// calls against the folders and cabinets they give, templates, reserves and
// following a set into another folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "cab_test_util.h"
#include "cabinet/cab_components.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

using namespace cabinet;
using cabtest::listing;
using cabtest::testBytes;
using cabtest::tree;
namespace fs = std::filesystem;

namespace {

// The tests pack source files from a temporary folder with TSTCabWriter and read the result back,
// either as a listing or by extracting it and comparing bytes. Thresholds, reserves, templates and
// handlers are set on the writer before Open, files are added next, and Close(true) comes before
// anything is read. Reading starts at the first cabinet of a set, and the reader finds the others
// by the names stored in them or through its handler. The fixture supplies the folder and the
// helpers, whose names are relative to it.
class CabSets : public ::testing::Test {
protected:
    // Gives back the full path. A failed write is noted with EXPECT, so the test goes on and
    // usually fails again where the file is needed.
    std::string put(const std::string& name, const std::string& data) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(cabtest::putFile(path, data));
        return path;
    }
    // Files of every kind of content: a pattern that packs well, bytes that
    // do not pack, text, an empty file, and a subfolder.
    void makeTree() {
        // Without a seed testBytes repeats a pattern of 256 bytes, which packs well; with one, as
        // for b.bin and d.bin, the bytes are pseudo-random. The six files hold 50000 + 30000 + 14
        // + 0 + 41000 + 900 = 121914 bytes.
        put("src/a.bin", testBytes(50000));
        put("src/b.bin", testBytes(30000, 7));
        put("src/c.txt", "Ken;Abt\r\n1;2\r\n");
        put("src/empty", "");
        put("src/sub/d.bin", testBytes(41000, 11));
        put("src/sub/e.txt", testBytes(900));
    }
    bool sameTree(const std::string& a, const std::string& b) {
        // The names, folders included, are compared first. Once they agree, walking one tree is
        // enough to reach the files of both.
        if (tree(dir.file(a)) != tree(dir.file(b))) return false;
        for (const std::string& f : tree(dir.file(a)))
            if (fs::is_regular_file(dir.file(a + "/" + f)) &&
                platform::readFile(dir.file(a + "/" + f)) != platform::readFile(dir.file(b + "/" + f)))
                return false;
        return true;
    }
    // The cabinets in `folder`, sorted.
    std::vector<std::string> cabinets(const std::string& folder) {
        // The order is that of text, as tree() sorts: set.cab, set1.cab, set10.cab, set2.cab.
        // Callers that need the order of the set have to work it out from the number.
        std::vector<std::string> out;
        for (const std::string& f : tree(dir.file(folder)))
            if (f.ends_with(".cab")) out.push_back(f);
        return out;
    }

    // Made anew for each test, so cabinets of one test cannot turn up in the listing of another.
    vela_testing::TempDir dir;
};

// Files per folder of each cabinet, as the entries' folder numbers give them.
std::vector<std::vector<int>> folderCounts(const std::vector<std::string>& cabs) {
    std::vector<std::vector<int>> out;
    for (const std::string& cab : cabs) {
        const auto l = listing(cab);
        // Starts with a zero for each folder the header announces, so a folder without files shows
        // up as 0 instead of vanishing.
        std::vector<int> counts(l.info.cFolders, 0);
        for (const CabFileEntry& e : l.entries) {
            // A file that runs across cabinets carries a special value in place of a folder
            // number. One that comes from the previous cabinet belongs to the first folder, one
            // that goes on into the next belongs to the last: with three folders that is 3 - 1 =
            // 2. The previous side is asked first.
            const std::size_t folder = continuedFromPrev(e.iFolder) ? 0
                                       : continuedToNext(e.iFolder) ? l.info.cFolders - 1u
                                                                    : e.iFolder;
            // A folder number beyond the header's count is left out. This also covers a cabinet
            // with no folders, where cFolders - 1u wraps round to a huge number.
            if (folder < counts.size()) ++counts[folder];
        }
        out.push_back(counts);
    }
    return out;
}

}  // namespace

// Joins the helpers of CabSets with a compression type as parameter, so that the size tests run
// once stored and once packed.
class CabSizeSets : public CabSets, public ::testing::WithParamInterface<TSTCabCompressionType> {};

TEST_P(CabSizeSets, ATreeSpreadOverSeveralCabinetsReadsBackAcrossTheSet) {
    makeTree();
    // Stored, 121914 bytes need at least eleven cabinets of 12000. Packed, the 71000 pseudo-random
    // bytes alone still fill several.
    constexpr std::uint32_t kLimit = 12000;
    TSTCabWriter w;
    w.SetCompressionType(GetParam());
    w.CabinetSizeThreshold = kLimit;
    w.SetID = 0x2A17;
    w.Open(dir.file("out/set.cab"));
    w.AddFiles(dir.file("src/*.*"), "", cafsoRecurseSubdirs);
    w.Close(true);

    // Only the number of cabinets is taken from this list. The loop builds each name from its
    // index, because with more than ten cabinets the text order is not the order of the set.
    const auto cabs = cabinets("out");
    ASSERT_GE(cabs.size(), 3u);
    int continued = 0;
    for (std::size_t i = 0; i < cabs.size(); ++i) {
        // set.cab, then set1.cab, set2.cab, ... by the default name template.
        const std::string cab =
            dir.file("out/" + (i == 0 ? std::string("set.cab") : "set" + std::to_string(i) + ".cab"));
        ASSERT_TRUE(fs::exists(cab)) << cab;
        const auto l = listing(cab);
        EXPECT_EQ(l.info.iCabinet, i);
        // The threshold is an upper limit for the whole file, headers included, not just for the
        // data in it.
        EXPECT_LE(fs::file_size(cab), kLimit) << cab;
        EXPECT_EQ(l.info.setID, 0x2A17);
        // The first cabinet must have no predecessor and all later ones must have one.
        EXPECT_EQ(l.info.hasPrev(), i > 0);
        for (const CabFileEntry& e : l.entries) continued += continuedToNext(e.iFolder) ? 1 : 0;
    }
    EXPECT_GT(continued, 0);  // files do run across cabinets

    // Our reader, from the first cabinet, across the whole set.
    TSTCabReader r;
    std::vector<std::string> infos;
    // Called once for each cabinet read, with the name and disk of the one that follows and the
    // number of the current one. Only the file name of the next cabinet is kept, as the temporary
    // folder differs from run to run.
    r.OnCabinetInfo = [&](const std::string& next, const std::string& disk, const std::string&, int, int number) {
        infos.push_back(std::to_string(number) + " " + fs::path(next).filename().string() + " " + disk);
        return true;
    };
    r.ExtractFiles(dir.file("out/set.cab"), dir.file("dst"));
    EXPECT_TRUE(sameTree("src", "dst"));
    ASSERT_EQ(infos.size(), cabs.size());
    EXPECT_EQ(infos.front(), "0 set1.cab Disk2");
    // The last cabinet has no successor, so both the name and the disk are empty and just the two
    // separating spaces stay: with eleven cabinets the text is "10  ".
    EXPECT_EQ(infos.back(), std::to_string(cabs.size() - 1) + "  ");
}

// With cefsoProcessOnlyOneVolume the reader takes the files listed in the first cabinet and no
// others, yet a file that starts there must come out whole. For that it has to go on into later
// cabinets: stored, a.bin with its 50000 bytes cannot fit into one of 12000.
TEST_P(CabSizeSets, OneVolumeWritesTheFirstCabinetsFilesAndFinishesTheOneThatRunsOn) {
    makeTree();
    TSTCabWriter w;
    w.SetCompressionType(GetParam());
    w.CabinetSizeThreshold = 12000;
    w.Open(dir.file("out/set.cab"));
    w.AddFiles(dir.file("src/*.*"), "", cafsoRecurseSubdirs);
    w.Close(true);

    std::vector<std::string> expected;
    for (const CabFileEntry& e : listing(dir.file("out/set.cab")).entries) {
        std::string name = e.name;
        // Entries keep their names with backslashes, while tree() answers with '/'.
        std::replace(name.begin(), name.end(), '\\', '/');
        expected.push_back(name);
    }
    TSTCabReader r;
    r.ExtractFiles(dir.file("out/set.cab"), dir.file("dst"), cefsoProcessOnlyOneVolume);
    std::vector<std::string> files;
    // tree() lists folders too, but the cabinet has entries for files alone.
    for (const std::string& f : tree(dir.file("dst")))
        if (fs::is_regular_file(dir.file("dst/" + f))) files.push_back(f);
    // The listing is in the order of the cabinet and the other list is sorted, so this one has to
    // be sorted as well.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    // The comparison with the source is what shows that the last file was not cut off at the end
    // of the first cabinet.
    for (const std::string& f : files)
        EXPECT_EQ(platform::readFile(dir.file("dst/" + f)), platform::readFile(dir.file("src/" + f))) << f;
}

INSTANTIATE_TEST_SUITE_P(Compression, CabSizeSets, ::testing::Values(cctNone, cctMsZip),
                         [](const auto& info) { return std::string(info.param == cctNone ? "Stored" : "MsZip"); });

// The gcab tool of Debian 12 reads each cabinet of a set on its own, as
// long as no file of it runs across cabinets (it knows no continued files).
TEST_F(CabSets, EachCabinetOfASetWithoutSplitFilesReadsInGcab) {
    makeTree();
    TSTCabWriter w;
    w.SetCompressionType(cctMsZip);
    // Two files per cabinet and no size limit: the six files give three cabinets, and none has to
    // be split.
    w.CabinetFileCountThreshold = 2;
    w.Open(dir.file("out/set.cab"));
    w.AddFiles(dir.file("src/*.*"), "", cafsoRecurseSubdirs);
    w.Close(true);
    const auto cabs = cabinets("out");
    ASSERT_EQ(cabs, (std::vector<std::string>{"set.cab", "set1.cab", "set2.cab"}));
    for (const std::string& cab : cabs) {
        // Each cabinet gets a folder of its own, so that the count below adds up what each one
        // held and nothing is overwritten.
        const std::string into = dir.file("gcab/" + cab);
        fs::create_directories(into);
        // GCAB_TOOL is a string literal, which the compiler joins to the path before it.
        const auto run = platform::runChild({"/usr/bin/" GCAB_TOOL, "-x", "-C", into, dir.file("out/" + cab)});
        ASSERT_EQ(run.exitCode, 0) << cab << ": " << run.output;
        for (const std::string& f : tree(into)) {
            if (fs::is_regular_file(into + "/" + f)) {
                EXPECT_EQ(platform::readFile(into + "/" + f), platform::readFile(dir.file("src/" + f))) << f;
            }
        }
    }
    // The folder "sub" counts once because both of its files lie in the third cabinet: 2 + 2 + 3 =
    // 7. Spread over two cabinets they would give 8.
    std::size_t files = 0;
    for (const std::string& cab : cabs) files += tree(dir.file("gcab/" + cab)).size();
    EXPECT_EQ(files, 7u);  // six files and the folder "sub"

    TSTCabReader r;
    r.ExtractFiles(dir.file("out/set.cab"), dir.file("dst"));
    EXPECT_TRUE(sameTree("src", "dst"));
}

// The thresholds and StartNew calls against the cabinets and folders (files
// per folder) they give, for five files of 60 bytes, stored.
TEST_F(CabSets, ThresholdsAndStartNewGiveTheirCabinetsAndFolders) {
    // Each file has its own seed, so no two have the same content.
    for (int i = 1; i <= 5; ++i) put("f/" + std::to_string(i) + ".txt", testBytes(60, static_cast<unsigned>(i)));
    struct Case {
        const char* label;
        std::function<void(TSTCabWriter&)> setUp;
        // The numbers are those of the loop below, from 1 to 5; a set suits because only
        // membership is asked.
        std::set<int> newFolderBefore, newCabinetBefore;  // StartNew calls before these files
        std::vector<std::vector<int>> expected;           // per cabinet, files per folder
    };
    // Folder size: after one file the folder holds 60 bytes, less than 100, so a second joins; at
    // 120 it is full and the third file opens a new one, which gives 2, 2, 1. Start new folder
    // before 2 and 4: file 1 alone, then 2 and 3, then 4 and 5. A new cabinet before the first
    // file changes nothing, as the current one is still empty, so no empty cabinet is written.
    const std::vector<Case> cases = {
        {"none", [](TSTCabWriter&) {}, {}, {}, {{5}}},
        {"folder file count", [](TSTCabWriter& w) { w.FolderFileCountThreshold = 2; }, {}, {}, {{2, 2, 1}}},
        {"cabinet file count", [](TSTCabWriter& w) { w.CabinetFileCountThreshold = 2; }, {}, {}, {{2}, {2}, {1}}},
        {"both counts",
         [](TSTCabWriter& w) {
             // Files 1 and 2 fill the first folder, file 3 opens the second and makes the cabinet
             // full. Files 4 and 5 then share one folder, since a new cabinet starts its own
             // count.
             w.CabinetFileCountThreshold = 3;
             w.FolderFileCountThreshold = 2;
         },
         {},
         {},
         {{2, 1}, {2}}},
        {"folder size", [](TSTCabWriter& w) { w.FolderSizeThreshold = 100; }, {}, {}, {{2, 2, 1}}},
        {"start new folder", [](TSTCabWriter&) {}, {2, 4}, {}, {{1, 2, 2}}},
        {"start new cabinet", [](TSTCabWriter&) {}, {}, {3}, {{2}, {3}}},
        {"start new cabinet first", [](TSTCabWriter&) {}, {}, {1}, {{5}}},
    };
    for (const Case& c : cases) {
        // cabinets() lists whatever lies in the folder, so cabinets left by a case with more of
        // them would be counted here.
        fs::remove_all(dir.file("out"));
        TSTCabWriter w;
        w.SetCompressionType(cctNone);
        c.setUp(w);
        w.Open(dir.file("out/t.cab"));
        for (int i = 1; i <= 5; ++i) {
            // Both calls come before AddFile, because they decide where the next file goes and not
            // where the last one went.
            if (c.newFolderBefore.count(i)) w.StartNewFolder();
            if (c.newCabinetBefore.count(i)) w.StartNewCabinet();
            w.AddFile(dir.file("f/" + std::to_string(i) + ".txt"), std::to_string(i) + ".txt");
        }
        w.Close(true);
        std::vector<std::string> cabs;
        for (const std::string& f : cabinets("out")) cabs.push_back(dir.file("out/" + f));
        // Shorter names come first, then the order of text, which puts t2.cab before t10.cab.
        std::sort(cabs.begin(), cabs.end(), [](const std::string& a, const std::string& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        EXPECT_EQ(folderCounts(cabs), c.expected) << c.label;
        fs::remove_all(dir.file("dst"));
        TSTCabReader r;
        // However the files were divided, starting from the first cabinet must bring back all
        // five.
        r.ExtractFiles(dir.file("out/t.cab"), dir.file("dst"));
        EXPECT_EQ(tree(dir.file("dst")).size(), 5u) << c.label;
    }
}

TEST_F(CabSets, TemplatesNameTheCabinetsDisksAndFolders) {
    put("src/a.bin", testBytes(9000, 3));
    put("src/b.bin", testBytes(9000, 4));
    TSTCabWriter w;
    w.SetCompressionType(cctNone);
    w.CabinetSizeThreshold = 6000;
    // The star stands for a number. For names it is the cabinet's, which starts at 0; for labels
    // and folders it is the disk's, which starts at 1. So the second cabinet is part1.cab on
    // "Volume 2" in disk2.
    w.CabinetNameTemplate = "part*.cab";
    w.DiskLabelTemplate = "Volume *";
    w.CabinetPathTemplate = dir.file("disk*");
    std::vector<std::string> asked;
    // Asked for the first cabinet as well, with the name given to Open and a previous size of 0.
    // Later sizes depend on the layout, so they are noted only as "size".
    w.OnGetNextCabinet = [&](TCCAB& c, std::uint32_t prevSize) {
        asked.push_back(std::to_string(c.iCab) + " " + std::to_string(c.iDisk) + " " + c.szCab + " " + c.szDisk + " " +
                        c.szCabPath + " " + (prevSize == 0 ? "0" : "size"));
        if (c.iCab == 2) c.szCab = "renamed.cab";  // the handler may change what the template gave
        return true;
    };
    w.Open(dir.file("disk1/first.cab"));
    w.AddFiles(dir.file("src/*.*"), "");
    w.Close(true);
    // The 18000 stored bytes would fill three cabinets of 6000 with no room for any header, so
    // there are at least four.
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0], "0 1 first.cab Volume 1 " + dir.file("disk1/") + " 0");
    EXPECT_EQ(asked[1], "1 2 part1.cab Volume 2 " + dir.file("disk2/") + " size");
    EXPECT_EQ(asked[2], "2 3 part2.cab Volume 3 " + dir.file("disk3/") + " size");
    EXPECT_TRUE(fs::exists(dir.file("disk2/part1.cab")));
    // The changed name is used for the file and must also be the one stored in the cabinet before
    // it, or the reader below would not get past part1.cab.
    EXPECT_TRUE(fs::exists(dir.file("disk3/renamed.cab")));
    EXPECT_FALSE(fs::exists(dir.file("disk3/part2.cab")));

    // Each cabinet lies in a folder of its own: the reader looks for the next
    // one where the program's handler says.
    TSTCabReader r;
    std::vector<std::string> disks;
    // The path comes in by reference and the handler fills it. The folder is found from the label:
    // "Volume 3" has "3" after the space, which gives disk3.
    r.OnNextCabinet = [&](const std::string& name, const std::string& disk, std::string& path, int error) {
        disks.push_back(name + " " + disk + " " + std::to_string(error));
        const std::string n = disk.substr(disk.find(' ') + 1);
        path = dir.file("disk" + n);
        return true;
    };
    r.ExtractFiles(dir.file("disk1/first.cab"), dir.file("dst"));
    EXPECT_EQ(platform::readFile(dir.file("dst/a.bin")), platform::readFile(dir.file("src/a.bin")));
    EXPECT_EQ(platform::readFile(dir.file("dst/b.bin")), platform::readFile(dir.file("src/b.bin")));
    ASSERT_FALSE(disks.empty());
    // The error is 0 because this is the first question about that cabinet, not a repeat after a
    // failed search.
    EXPECT_EQ(disks[0], "part1.cab Volume 2 0");
}

TEST_F(CabSets, ANextCabinetElsewhereIsOnlyFoundThroughTheHandler) {
    put("src/a.bin", testBytes(9000, 3));
    TSTCabWriter w;
    w.SetCompressionType(cctNone);
    // 9000 stored bytes at 6000 per cabinet make two, set.cab and set1.cab, with a.bin running
    // across both.
    w.CabinetSizeThreshold = 6000;
    w.Open(dir.file("set.cab"));
    w.AddFile(dir.file("src/a.bin"), "a.bin");
    w.Close(true);
    fs::create_directories(dir.file("moved"));
    fs::rename(dir.file("set1.cab"), dir.file("moved/set1.cab"));

    TSTCabReader r;
    // Without a handler the reader looks beside the current cabinet alone, and a missing
    // continuation ends in an exception.
    try {
        r.ExtractFiles(dir.file("set.cab"), dir.file("dst"));
        FAIL() << "the next cabinet was found";
    } catch (const ESTCabinet& e) {
        EXPECT_EQ(e.CabError(), 1);  // "Cabinet not found"
    }
    // The first part of a.bin was there to be read, but an unfinished file must not stay behind.
    EXPECT_FALSE(fs::exists(dir.file("dst/a.bin")));

    std::vector<int> errors;
    // The reader asks twice: with 0 before it looks, where the path is left as it is, and with 1
    // after the cabinet was not found. Only the second answer points to the folder it was moved
    // to. The reader is the same one that threw before, so it has to be usable again after a
    // failure.
    r.OnNextCabinet = [&](const std::string&, const std::string&, std::string& path, int error) {
        errors.push_back(error);
        if (error != 0) path = dir.file("moved");
        return true;
    };
    fs::remove_all(dir.file("dst"));
    r.ExtractFiles(dir.file("set.cab"), dir.file("dst"));
    EXPECT_EQ(errors, (std::vector<int>{0, 1}));
    EXPECT_EQ(platform::readFile(dir.file("dst/a.bin")), platform::readFile(dir.file("src/a.bin")));
}

TEST_F(CabSets, ReservesAreKeptInEveryCabinetAndReadersSkipThem) {
    put("src/a.bin", testBytes(20000, 5));
    put("src/b.txt", testBytes(3000));
    // The second round adds a size limit, so that the reserves are also skipped when a file goes
    // on in another cabinet.
    for (const bool split : {false, true}) {
        fs::remove_all(dir.file("out"));
        TSTCabWriter w;
        w.SetCompressionType(cctMsZip);
        // The three sizes differ, so a mix-up between them would show in the bytes below.
        w.ReservePerCabinetSize = 20;
        w.ReservePerFolderSize = 6;
        w.ReservePerDataSize = 9;
        if (split) w.CabinetSizeThreshold = 12000;
        w.Open(dir.file("out/r.cab"));
        w.AddFiles(dir.file("src/*.*"), "");
        w.Close(true);
        const std::string bytes = *platform::readFile(dir.file("out/r.cab"));
        const auto l = listing(dir.file("out/r.cab"));
        EXPECT_TRUE(l.info.hasReserve());
        ASSERT_GT(bytes.size(), 40u);
        // The reserve sizes follow the fixed header of 36 bytes. The first takes two bytes, low
        // byte first, so 20 is stored as 20 and 0; the other two take one byte each.
        EXPECT_EQ(static_cast<unsigned char>(bytes[36]), 20);  // cbCFHeader
        EXPECT_EQ(bytes[37], 0);
        EXPECT_EQ(bytes[38], 6);  // cbCFFolder
        EXPECT_EQ(bytes[39], 9);  // cbCFData
        // The 20000 pseudo-random bytes hardly shrink, so with a limit of 12000 they need a second
        // cabinet.
        EXPECT_EQ(cabinets("out").size(), split ? 2u : 1u);
        fs::remove_all(dir.file("dst"));
        TSTCabReader r;
        r.ExtractFiles(dir.file("out/r.cab"), dir.file("dst"));
        EXPECT_TRUE(sameTree("src", "dst")) << split;
        // Only the single cabinet goes to the outside tool, as in the other round a file is split.
        if (!split) {
            fs::create_directories(dir.file("gcab"));
            const auto run =
                platform::runChild({"/usr/bin/" GCAB_TOOL, "-x", "-C", dir.file("gcab"), dir.file("out/r.cab")});
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_TRUE(sameTree("src", "gcab"));
        }
    }
}

TEST_F(CabSets, LimitsTheFormatCannotHoldAreRefused) {
    put("a.txt", "a");
    struct Case {
        const char* label;
        std::function<void(TSTCabWriter&)> setUp;
        std::string dst;
    };
    // Each case goes past one limit. The data reserve is the plainest: its size is kept in a
    // single byte, which ends at 255, so 256 cannot be stored.
    const std::vector<Case> cases = {
        {"cabinet too small", [](TSTCabWriter& w) { w.CabinetSizeThreshold = 300; }, "a.txt"},
        {"header reserve", [](TSTCabWriter& w) { w.ReservePerCabinetSize = 60001; }, "a.txt"},
        {"data reserve", [](TSTCabWriter& w) { w.ReservePerDataSize = 256; }, "a.txt"},
        {"name too long", [](TSTCabWriter&) {}, std::string(256, 'n')},
    };
    for (const Case& c : cases) {
        TSTCabWriter w;
        w.SetCompressionType(cctNone);
        c.setUp(w);
        // All three calls are inside the block, since it is left open which of them refuses; some
        // limits can be checked in Open, while the name is known only at AddFile.
        try {
            w.Open(dir.file("l.cab"));
            w.AddFile(dir.file("a.txt"), c.dst);
            w.Close(true);
            // ADD_FAILURE notes the failure and goes on, where FAIL would leave the function and
            // skip the remaining cases.
            ADD_FAILURE() << c.label << " accepted";
        } catch (const ESTCabinet& e) {
            EXPECT_STREQ(e.what(), "FCI error [0x0009]") << c.label;
        }
    }
}
