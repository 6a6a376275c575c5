// The events of the writer and the reader: their order and count for known
// files, an abort from each event that may abort, and what the reader's
// handlers may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "cab_test_util.h"
#include "cabinet/cab_components.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

using namespace cabinet;
using cabtest::testBytes;
using cabtest::tree;
namespace fs = std::filesystem;

namespace {

using Log = std::vector<std::string>;

// Fixture that records events as text lines, so that a test can compare a whole run with one
// expected list. The two watch overloads hook a writer or a reader to a log, and the pack helpers
// write known cabinets into the temporary directory.
class CabEvents : public ::testing::Test {
protected:
    // A failed write is reported but does not stop the test, because the path has to be returned
    // either way.
    std::string put(const std::string& name, const std::string& data) {
        const std::string path = dir.file(name);
        EXPECT_TRUE(cabtest::putFile(path, data));
        return path;
    }
    // Reads the size from disk at the moment of the call, so the cabinet must already be written
    // when an expected log is built with it.
    std::string size(const std::string& name) { return std::to_string(fs::file_size(dir.file(name))); }

    // Every event of the writer, as a line in `log`; `abortAt` names the
    // event that answers false.
    void watch(TSTCabWriter& w, Log& log, const std::string& abortAt = "") {
        // The log is held by reference and must outlive the run, while abortAt is copied because
        // the handlers are called after watch has returned. The default empty abortAt equals no
        // event name, so each event then answers true.
        auto go = [&log, abortAt](const std::string& event, const std::string& line) {
            log.push_back(event + (line.empty() ? "" : " " + line));
            return event != abortAt;
        };
        w.OnBeforeFileAdd = [go](const std::string& src) { return go("before", fs::path(src).filename().string()); };
        // A prev of zero marks the first cabinet, logged as "open". Later calls carry the size of
        // the cabinet just finished and are logged as "next", which lets a test abort one without
        // the other.
        w.OnGetNextCabinet = [go](TCCAB& c, std::uint32_t prev) {
            return go(prev == 0 ? "open" : "next",
                      c.szCab + " " + c.szDisk + (prev == 0 ? "" : " " + std::to_string(prev)));
        };
        w.OnFileStatus = [go](std::uint32_t packed, std::uint32_t raw) {
            return go("file", std::to_string(packed) + " " + std::to_string(raw));
        };
        w.OnProgress = [go] { return go("progress", ""); };
        w.OnFolderStatus = [go](std::uint32_t copied, std::uint32_t total) {
            return go("folder", std::to_string(copied) + " " + std::to_string(total));
        };
        w.OnFilePlaced = [go](const TCCAB& c, const std::string& name, std::uint32_t n, bool continuation) {
            return go("placed", c.szCab + " " + name + " " + std::to_string(n) + (continuation ? " cont" : ""));
        };
        w.OnCabinetStatus = [go](std::uint32_t estimate, std::uint32_t actual, std::uint32_t& desired) {
            desired = actual + 1;  // may be set; nothing follows from it here
            return go("cabinet", std::to_string(estimate) + " " + std::to_string(actual));
        };
    }

    // Every event of the reader, as a line in `log`.
    void watch(TSTCabReader& r, Log& log, const std::string& abortAt = "") {
        auto go = [&log, abortAt](const std::string& event, const std::string& line) {
            log.push_back(event + " " + line);
            return event != abortAt;
        };
        // Paths below the temporary directory lose that prefix, so the expected lines can say
        // "dst/a" wherever the directory lies. Other paths are logged in full.
        const std::string root = dir.path() + "/";
        auto rel = [root](const std::string& path) {
            return path.rfind(root, 0) == 0 ? path.substr(root.size()) : path;
        };
        r.OnCabinetInfo = [go, rel](const std::string& next, const std::string& disk, const std::string&, int,
                                    int number) {
            return go("info", std::to_string(number) + " " + rel(next) + " " + disk);
        };
        r.OnCopyFile = [go, rel](const CabFileEntry& e, std::string& destination) {
            return go("copy", e.name + " " + rel(destination));
        };
        r.OnCopyPartialFile = [go, rel](const CabFileEntry& e, const std::string& destination) {
            return go("partial", e.name + " " + rel(destination));
        };
        r.OnCloseFile = [go](const CabFileEntry& e, const std::string&, bool&) { return go("close", e.name); };
        r.OnNextCabinet = [go](const std::string& name, const std::string& disk, std::string&, int error) {
            return go("needs", name + " " + disk + " " + std::to_string(error));
        };
        // This handler returns nothing, so it cannot go through the lambda above: it asks for the
        // abort by setting the answer to -1.
        r.OnUnrecognizedNotify = [&log, abortAt](int notification, int& answer) {
            log.push_back("notify " + std::to_string(notification));
            if (abortAt == "notify") answer = -1;
        };
    }

    // The files of src into one MSZIP cabinet.
    void packSources(const std::string& cab) {
        // The writer needs its compression type before Open and Close before the cabinet is read.
        // The empty second argument adds no folder, so names inside are plain ones such as
        // "keep.txt".
        TSTCabWriter w;
        w.SetCompressionType(cctMsZip);
        w.Open(dir.file(cab));
        w.AddFiles(dir.file("src/*.*"), "");
        w.Close(true);
    }

    // Three files in one block (stored), split over two cabinets of 6000 bytes.
    void packSmallSet(TSTCabWriter& w) {
        // Together 9500 bytes, less than the 32768 of a full block, so all three files share one
        // block. That block does not fit under the threshold of 6000 and has to be split.
        put("src/a", testBytes(3000, 1));
        put("src/b", testBytes(6000, 2));
        put("src/c", testBytes(500, 3));
        w.SetCompressionType(cctNone);
        w.CabinetSizeThreshold = 6000;
        w.Open(dir.file("set.cab"));
        for (const char* f : {"a", "b", "c"}) w.AddFile(dir.file(std::string("src/") + f), f);
        w.Close(true);
    }

    // Three blocks (stored) over two cabinets of 50000 bytes: every event of
    // the writer comes up.
    void packLargerSet(TSTCabWriter& w) {
        // 70010 bytes make two full blocks of 32768 and a rest of 4474. Two full blocks exceed the
        // threshold of 50000, so a second cabinet is needed, and the second block also brings the
        // progress event that packSmallSet cannot raise.
        put("src/a.bin", testBytes(40000, 1));
        put("src/b.txt", testBytes(10));
        put("src/c.bin", testBytes(30000, 2));
        w.SetCompressionType(cctNone);
        w.CabinetSizeThreshold = 50000;
        w.Open(dir.file("big.cab"));
        for (const char* f : {"a.bin", "b.txt", "c.bin"}) w.AddFile(dir.file(std::string("src/") + f), f);
        w.Close(true);
    }

    vela_testing::TempDir dir;
};

}  // namespace

// Blocks fill across file borders. The first 32768 bytes come from a.bin alone, leaving 7232;
// b.txt makes that 7242, and c.bin fills the second block and leaves 4474, which goes out on
// Close. Hence one file status before b.txt is opened, one after c.bin is opened, and the last
// after the progress event. The files are reported as placed only after the folder is done.
TEST_F(CabEvents, WriterEventsOfOneCabinet) {
    put("src/a.bin", testBytes(40000, 1));
    put("src/b.txt", testBytes(10));
    put("src/c.bin", testBytes(30000, 2));
    TSTCabWriter w;
    Log log;
    watch(w, log);
    w.SetCompressionType(cctNone);
    w.Open(dir.file("one.cab"));
    for (const char* f : {"a.bin", "b.txt", "c.bin"}) w.AddFile(dir.file(std::string("src/") + f), f);
    w.Close(true);
    EXPECT_EQ(log,
              (Log{"open one.cab Disk1", "before a.bin", "file 32768 32768", "before b.txt", "before c.bin",
                   "file 32768 32768", "progress", "file 4474 4474", "folder 70010 70010", "placed one.cab a.bin 40000",
                   "placed one.cab b.txt 10", "placed one.cab c.bin 30000", "cabinet 0 " + size("one.cab")}));
}

// The single block of 9500 bytes is cut into 5382 for set.cab and 4118 for set1.cab. Each file
// depends on that block, so all three are placed in both cabinets, the second time as
// continuations, even though a ends at byte 3000. The next cabinet is asked for before the files
// of the current one are reported.
TEST_F(CabEvents, WriterEventsOfASetWithAFileThatRunsOn) {
    TSTCabWriter w;
    Log log;
    watch(w, log);
    packSmallSet(w);
    // Can be read only after packSmallSet, which creates set.cab. The same number is expected
    // three times: as the previous size in "next" and as both sizes in "cabinet".
    const std::string first = size("set.cab");
    EXPECT_EQ(log, (Log{"open set.cab Disk1", "before a", "before b", "before c", "file 9500 9500", "folder 5382 5382",
                        "next set1.cab Disk2 " + first, "placed set.cab a 3000", "placed set.cab b 6000",
                        "placed set.cab c 500", "cabinet " + first + " " + first, "folder 4118 9500",
                        "placed set1.cab a 3000 cont", "placed set1.cab b 6000 cont", "placed set1.cab c 500 cont",
                        "cabinet 0 " + size("set1.cab")}));
}

// Twelve full blocks give twelve file statuses. Progress follows the 2nd and the 11th; the next
// would follow the 20th, which this file does not reach.
TEST_F(CabEvents, ProgressComesWithEveryNinthFileStatusFromTheSecond) {
    put("big.bin", testBytes(12 * 32768, 9));
    TSTCabWriter w;
    int statuses = 0;
    std::vector<int> progressAt;
    // Counts the block and answers true, since the count is above zero from the first call on.
    // OnProgress reads the same counter, so it records how many statuses came before it.
    w.OnFileStatus = [&](std::uint32_t, std::uint32_t) { return ++statuses > 0; };
    w.OnProgress = [&] {
        progressAt.push_back(statuses);
        return true;
    };
    w.SetCompressionType(cctMsZip);
    w.Open(dir.file("p.cab"));
    w.AddFile(dir.file("big.bin"), "big.bin");
    w.Close(true);
    EXPECT_EQ(statuses, 12);
    EXPECT_EQ(progressAt, (std::vector<int>{2, 11}));
}

TEST_F(CabEvents, ReaderEventsAcrossASet) {
    TSTCabWriter w;
    packSmallSet(w);
    TSTCabReader r;
    Log log;
    watch(r, log);
    r.ExtractFiles(dir.file("set.cab"), dir.file("dst"));
    EXPECT_EQ(log, (Log{"info 0 set1.cab Disk2", "copy a dst/a", "needs set1.cab Disk2 0", "info 1  ", "close a",
                        "copy b dst/b", "close b", "copy c dst/c", "close c", "notify 5", "partial a dst/a",
                        "partial b dst/b", "partial c dst/c", "notify 5"}));
    // The event order alone would not show a badly joined block, so the contents are compared with
    // the sources too.
    for (const char* f : {"a", "b", "c"})
        EXPECT_EQ(platform::readFile(dir.file(std::string("dst/") + f)),
                  platform::readFile(dir.file(std::string("src/") + f)));
}

// Uses the larger set because an event that never comes up could not abort. An abort while opening
// behaves differently and has its own test below.
TEST_F(CabEvents, AnAbortFromEachWriterEventStopsTheRun) {
    for (const std::string event : {"next", "placed", "file", "progress", "folder", "cabinet"}) {
        fs::remove_all(dir.file("src"));
        TSTCabWriter w;
        Log log;
        watch(w, log, event);
        try {
            packLargerSet(w);
            ADD_FAILURE() << event << ": no abort";
        } catch (const ESTCabinet& e) {
            EXPECT_STREQ(e.what(), "Client requested abort [0x0007]") << event;
        }
        // The exception must also leave the writer closed, without a call to Close by the client.
        EXPECT_FALSE(w.IsOpen()) << event;
        ASSERT_FALSE(log.empty());
        // The aborting handler logs before it answers false, so its line has to be the last one;
        // any later line would mean that the writer carried on.
        EXPECT_EQ(log.back().rfind(event, 0), 0u) << event << ": went on after the abort";
        // A cabinet is written only once its events have all passed.
        EXPECT_EQ(fs::exists(dir.file("big.cab")), event == "cabinet") << event;
        // The "cabinet" round leaves a file behind, which would spoil the existence check of a
        // round after it.
        fs::remove(dir.file("big.cab"));
    }
}

// Unlike the later events, a refusal here does not throw from Open. The caller learns of it from
// IsOpen, or from the exception of the next AddFile. The log keeps its single line, so that
// AddFile fails before it raises its own event.
TEST_F(CabEvents, AnAbortWhileOpeningLeavesTheWriterClosed) {
    put("a.txt", "a");
    TSTCabWriter w;
    Log log;
    watch(w, log, "open");
    w.SetCompressionType(cctNone);
    w.Open(dir.file("o.cab"));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_THROW(w.AddFile(dir.file("a.txt"), "a.txt"), ESTCabinet);
    EXPECT_EQ(log, Log{"open o.cab Disk1"});
    EXPECT_FALSE(fs::exists(dir.file("o.cab")));
}

// One set serves all rounds, since reading does not change it; only dst is cleared. "notify"
// aborts through its answer of -1 and the others by returning false, yet all end in the same
// error, code 11 in hex.
TEST_F(CabEvents, AnAbortFromEachReaderEventStopsTheRun) {
    TSTCabWriter w;
    packSmallSet(w);
    for (const std::string event : {"info", "copy", "needs", "close", "partial", "notify"}) {
        fs::remove_all(dir.file("dst"));
        TSTCabReader r;
        Log log;
        watch(r, log, event);
        try {
            r.ExtractFiles(dir.file("set.cab"), dir.file("dst"));
            ADD_FAILURE() << event << ": no abort";
        } catch (const ESTCabinet& e) {
            EXPECT_STREQ(e.what(), "FDI aborted [0x000B]") << event;
        }
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().rfind(event, 0), 0u) << event << ": went on after the abort";
    }
}

// The handler gets the destination by reference. Clearing it skips the file, and another path
// below dst renames it, with the missing folder "sub" created on the way.
TEST_F(CabEvents, TheCopyHandlerMayRenameOrSkipAFileButNotLeaveTheDestination) {
    put("src/keep.txt", "keep");
    put("src/skip.txt", "skip");
    put("src/move.txt", "move");
    packSources("h.cab");

    TSTCabReader r;
    r.OnCopyFile = [&](const CabFileEntry& e, std::string& destination) {
        if (e.name == "skip.txt") destination.clear();
        if (e.name == "move.txt") destination = dir.file("dst/sub/moved.txt");
        return true;
    };
    r.ExtractFiles(dir.file("h.cab"), dir.file("dst"));
    EXPECT_EQ(tree(dir.file("dst")), (std::vector<std::string>{"keep.txt", "sub", "sub/moved.txt"}));
    EXPECT_EQ(platform::readFile(dir.file("dst/sub/moved.txt")), "move");

    // Three ways out of dst: a sibling path, a path that begins with dst but climbs out through
    // "..", and a relative path. The second would pass a plain comparison of prefixes, so the
    // reader has to look at the parts of the path.
    for (const std::string& outside : {dir.file("elsewhere.txt"), dir.file("dst/../out.txt"), std::string("rel.txt")}) {
        r.OnCopyFile = [outside](const CabFileEntry&, std::string& destination) {
            destination = outside;
            return true;
        };
        fs::remove_all(dir.file("dst"));
        try {
            r.ExtractFiles(dir.file("h.cab"), dir.file("dst"));
            ADD_FAILURE() << outside << " accepted";
        } catch (const ESTCabinet& e) {
            EXPECT_EQ(e.CabError(), 8) << outside;  // "Failure writing to target file"
        }
        // The error must come before anything is written, so neither target may exist. The path
        // through ".." would have ended up as out.txt beside dst.
        EXPECT_FALSE(fs::exists(dir.file("elsewhere.txt")));
        EXPECT_FALSE(fs::exists(dir.file("out.txt")));
    }
}

// Runs the same extraction with and without the option, over an existing read-only f.txt and a
// missing g.txt. Keeping f.txt must not end the run: g.txt is extracted in both rounds.
TEST_F(CabEvents, AReadOnlyFileStaysWhenTheOptionSaysSo) {
    put("src/f.txt", "new");
    put("src/g.txt", "also new");
    packSources("c.cab");
    for (const bool keep : {true, false}) {
        fs::remove_all(dir.file("dst"));
        put("dst/f.txt", "old");
        // Set after put, which could not write to a file that is already read-only.
        fs::permissions(dir.file("dst/f.txt"), fs::perms::owner_read);
        TSTCabReader r;
        if (keep) r.Options = croDontOverwriteReadOnlyFiles;
        Log log;
        watch(r, log);
        r.ExtractFiles(dir.file("c.cab"), dir.file("dst"));
        EXPECT_EQ(*platform::readFile(dir.file("dst/f.txt")), keep ? "old" : "new");
        EXPECT_EQ(*platform::readFile(dir.file("dst/g.txt")), "also new");
        // A file left as it was is not closed either.
        EXPECT_EQ(std::count(log.begin(), log.end(), "close f.txt"), keep ? 0 : 1);
    }
}

// The run flag comes from two sources: the attribute stored for run.sh and the handler's own
// request for data.txt. The reader answers both with a log line in place of starting the file.
TEST_F(CabEvents, TheCloseHandlerSeesTheRunFlagAndNothingRuns) {
    put("src/run.sh", "#!/bin/sh\ntouch ran\n");
    put("src/data.txt", "data");
    TSTCabWriter w;
    w.SetCompressionType(cctMsZip);
    w.Open(dir.file("r.cab"));
    w.AddFile(dir.file("src/run.sh"), "run.sh", cafoExecuteOnExtract);
    w.AddFile(dir.file("src/data.txt"), "data.txt");
    w.Close(true);
    TSTCabReader r;
    r.Options = croExecuteOnExtract;
    Log flags, notes;
    r.OnCloseFile = [&](const CabFileEntry& e, const std::string&, bool& run) {
        // Logged before the handler changes the flag, so data.txt appears without "run" here
        // although it is among the notes afterwards.
        flags.push_back(e.name + (run ? " run" : ""));
        if (e.name == "data.txt") run = true;  // the handler may ask for it, too
        return true;
    };
    r.OnLog = [&](const std::string& line) { notes.push_back(line); };
    r.ExtractFiles(dir.file("r.cab"), dir.file("dst"));
    EXPECT_EQ(flags, (Log{"run.sh run", "data.txt"}));
    EXPECT_EQ(notes, (Log{"Not opened after extraction: " + dir.file("dst/run.sh"),
                          "Not opened after extraction: " + dir.file("dst/data.txt")}));
    // If the script had been started, its touch command would have left a file named ran.
    EXPECT_FALSE(fs::exists(dir.file("ran")));
    EXPECT_FALSE(fs::exists(dir.file("dst/ran")));
}
