// The device lock against live and dead processes, the marker file, the
// waits on the fake clock, the record walk and the file utilities.
#include "ovrix_run/file_utils.h"

#include <filesystem>

#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"
#include "platform/lock_file.h"
#include "platform/spawned_child.h"

namespace {

// Locking is switched on for device 7 with the test's own folder as init folder; the device number
// becomes the ending of the lock file's name.
class DeviceLock : public ovrix_testing::RunFixture {
protected:
    DeviceLock() {
        run.conf.lockFlag = 1;
        run.conf.initFolder = dir.path();
        run.conf.deviceNumber = 7;
    }
    std::string lockPath() const { return file("qtr_lock.7"); }
};

// With the flag at 0 both calls report success and leave the folder untouched, so callers need not
// ask whether locking is on.
TEST_F(DeviceLock, OffMeansNoFileAtAll) {
    run.conf.lockFlag = 0;
    EXPECT_EQ(ovrix::qtr_dlock(run), 0);
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
    EXPECT_EQ(ovrix::qtr_dunlock(run), 0);
}

// Locking is on but has no folder to work in: taking and releasing both answer EDV_NOINIT.
TEST_F(DeviceLock, WithoutInitFolder) {
    run.conf.initFolder.clear();
    EXPECT_EQ(ovrix::qtr_dlock(run), ovrix::EDV_NOINIT);
    EXPECT_EQ(ovrix::qtr_dunlock(run), ovrix::EDV_NOINIT);
}

// The file holds the decimal process number, a space and "device locked", with no line break.
// Other tests plant files in this same form.
TEST_F(DeviceLock, TakeWritesTheOwnerAndReleaseRemovesIt) {
    ASSERT_EQ(ovrix::qtr_dlock(run), 0);
    EXPECT_EQ(read("qtr_lock.7"), std::to_string(platform::currentProcessId()) + " device locked");
    EXPECT_EQ(ovrix::qtr_dunlock(run), 0);
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

// A file that already carries our own process number counts as ours. The fake clock still stands
// at 0, which shows that no retry pause took place.
TEST_F(DeviceLock, OwnLockIsTakenAtOnceAndKept) {
    platform::writeFile(lockPath(), std::to_string(platform::currentProcessId()) + " device locked");
    EXPECT_EQ(ovrix::qtr_dlock(run), 0);
    EXPECT_EQ(clock.millis(), 0u);
    EXPECT_TRUE(std::filesystem::exists(lockPath()));
}

// Two takes need two releases: the inner one must leave the file in place, or the outer section
// would go on without its lock.
TEST_F(DeviceLock, NestedPairsKeepTheLockUntilTheOuterRelease) {
    ASSERT_EQ(ovrix::qtr_dlock(run), 0);
    ASSERT_EQ(ovrix::qtr_dlock(run), 0);
    ovrix::qtr_dunlock(run);
    EXPECT_TRUE(std::filesystem::exists(lockPath()));
    ovrix::qtr_dunlock(run);
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(DeviceLock, AnotherLiveProcessKeepsItThroughAllRetries) {
    platform::SpawnedChild other;
    // A real child gives a process number that is alive. Its 60 seconds outlast the test, because
    // the retry pauses pass on the fake clock.
    ASSERT_TRUE(other.start({"/bin/sleep", "60"}));
    const std::string theirs = std::to_string(other.pid()) + " device locked";
    platform::writeFile(lockPath(), theirs);
    // With _wcmd at 2 the lock is looked at three times, with two pauses of 5,000 ms between the
    // looks.
    run.conf._wcmd = 2;
    run.conf._modem_tmo = 1;
    EXPECT_EQ(ovrix::qtr_dlock(run), ovrix::kDeviceLocked);
    // Three looks, five seconds apart.
    EXPECT_EQ(clock.millis(), 10'000u);
    EXPECT_EQ(read("qtr_lock.7"), theirs);
    // A release leaves another live process's lock alone; 'U' forces it.
    EXPECT_EQ(ovrix::qtr_dunlock(run), 0);
    EXPECT_EQ(read("qtr_lock.7"), theirs);
    EXPECT_EQ(ovrix::qtr_dunlock(run, true), 0);
    EXPECT_FALSE(std::filesystem::exists(lockPath()));
}

TEST_F(DeviceLock, ALockOfAnEndedProcessIsTakenOver) {
    platform::SpawnedChild ended;
    ASSERT_TRUE(ended.start({"/bin/true"}));
    const int pid = ended.pid();
    // The child must have ended before its number is planted; otherwise the lock could still
    // belong to a live process.
    ended.wait(10'000);
    platform::writeFile(lockPath(), std::to_string(pid) + " device locked");
    EXPECT_EQ(ovrix::qtr_dlock(run), 0);
    // A dead owner is replaced at the first look, without a pause.
    EXPECT_EQ(clock.millis(), 0u);
    EXPECT_EQ(read("qtr_lock.7"), std::to_string(platform::currentProcessId()) + " device locked");
}

// A lock file that names no process says nothing of its owner: it may be
// one that is still being written, or damaged. It is held like a live
// process's lock, through all retries; only 'U' clears it.
TEST_F(DeviceLock, ALockWithoutAProcessNumberIsHeldUntilForced) {
    // Among the cases are empty text, words without a number, zero, a negative number, one with a
    // plus sign, blanks, and a number too large for 32 bits. None of them may be taken for an
    // ended process, whose lock would be taken over.
    const std::string contents[] = {"",   "device locked", "abc",        "0 device locked",  "-42 device locked",
                                    "+1", " \t",           "\0\x01\xff", "99999999999999999"};
    run.conf._wcmd = 1;
    run.conf._modem_tmo = 1;
    for (const std::string& content : contents) {
        platform::writeFile(lockPath(), content);
        // The clock runs on from case to case, so the pause is measured as a difference.
        const std::uint64_t before = clock.millis();
        EXPECT_EQ(ovrix::qtr_dlock(run), ovrix::kDeviceLocked) << content;
        // Two looks, five seconds apart.
        EXPECT_EQ(clock.millis() - before, 5'000u) << content;
        EXPECT_EQ(read("qtr_lock.7"), content);
        // A plain release reports success yet leaves the content as it was; the forced one then
        // clears the file for the next case.
        EXPECT_EQ(ovrix::qtr_dunlock(run), 0);
        EXPECT_EQ(read("qtr_lock.7"), content);
        EXPECT_EQ(ovrix::qtr_dunlock(run, true), 0);
        EXPECT_FALSE(std::filesystem::exists(lockPath())) << content;
    }
}

TEST_F(DeviceLock, ALinkPlantedAsLockFileIsNotFollowed) {
    // A link names no owner that can be read: it is held, nothing is
    // written through it, and 'U' removes the link itself.
    std::filesystem::create_symlink(file("victim"), lockPath());
    // With _wcmd at 0 no retries are wanted; the link is refused at the first look.
    run.conf._wcmd = 0;
    EXPECT_EQ(ovrix::qtr_dlock(run), ovrix::kDeviceLocked);
    // The link's target does not exist. exists() follows links, so it would turn true if something
    // had been written through this one, while is_symlink looks at the link itself.
    EXPECT_FALSE(std::filesystem::exists(file("victim")));
    EXPECT_TRUE(std::filesystem::is_symlink(lockPath()));
    EXPECT_EQ(ovrix::qtr_dunlock(run, true), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(lockPath()));
    EXPECT_FALSE(std::filesystem::exists(file("victim")));
    // With the link gone, the same call creates an ordinary lock file.
    EXPECT_EQ(ovrix::qtr_dlock(run), 0);
    EXPECT_EQ(read("qtr_lock.7"), std::to_string(platform::currentProcessId()) + " device locked");
}

// A folder that does not exist gives kLockCreateError, a different answer from the empty folder
// name, which gives EDV_NOINIT.
TEST_F(DeviceLock, UncreatableLockFile) {
    run.conf.initFolder = file("missing");
    EXPECT_EQ(ovrix::qtr_dlock(run), ovrix::kLockCreateError);
}

// Adds nothing to the fixture; it only gives these tests a group name of their own.
class Utilities : public ovrix_testing::RunFixture {};

// Mode 1 creates an empty file with ".tmp" added to the name, and mode 2 removes it. An empty name
// is answered with kTableNameTooLong, a missing folder with kMarkerFileError.
TEST_F(Utilities, MarkerFileComesAndGoes) {
    EXPECT_EQ(ovrix::qtr_tmp(run, file("data.qt"), 1), 0);
    EXPECT_TRUE(std::filesystem::exists(file("data.qt.tmp")));
    EXPECT_EQ(std::filesystem::file_size(file("data.qt.tmp")), 0u);
    EXPECT_EQ(ovrix::qtr_tmp(run, file("data.qt"), 2), 0);
    EXPECT_FALSE(std::filesystem::exists(file("data.qt.tmp")));
    EXPECT_EQ(ovrix::qtr_tmp(run, "", 1), ovrix::kTableNameTooLong);
    EXPECT_EQ(ovrix::qtr_tmp(run, file("missing/data.qt"), 1), ovrix::kMarkerFileError);
}

// A tick is 10 ms, so 150 ticks are 1,500 ms. The seconds left are rounded down: 1.5 shows as 1,
// and the 0.5 left after one second shows as 0.
TEST_F(Utilities, LongWaitShowsTheSecondsLeftOnTheStatusRow) {
    run.conf.statusRow = 2;
    ovrix::wait_ticks(run, 150);
    EXPECT_EQ(clock.millis(), 1500u);
    EXPECT_EQ(out.text(),
              "Ovrix WIN   Vers. 9.62   Wait     1 sec\n"
              "Ovrix WIN   Vers. 9.62   Wait     0 sec\n");
}

// 300 ticks print the count from 3 down to 0, four lines in all. A wait of 100 ticks prints
// nothing but still takes its second, so the clock ends at 3,000 + 1,000 ms.
TEST_F(Utilities, WaitsAsLinesWithLineOutputAndSilentlyWhenShort) {
    run.conf.printLevel = 1;
    ovrix::wait_ticks(run, 300);
    EXPECT_EQ(out.text(), "Wait     3 sec\nWait     2 sec\nWait     1 sec\nWait     0 sec\n");
    out.clear();
    ovrix::wait_ticks(run, 100);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(clock.millis(), 4000u);
}

// The break is pending from 2,000 ms on, far before the 1,000,000 ms of the wait are over. The
// exception thrown by onBreak has to pass through wait_ticks and end it there.
TEST_F(Utilities, ABreakIsSeenDuringAWait) {
    int breaks = 0;
    run.pendingBreak = [this] {
        return clock.millis() >= 2000 ? platform::BreakSignal::Interrupt : platform::BreakSignal::None;
    };
    run.onBreak = [&](platform::BreakSignal) {
        ++breaks;
        throw 6;
    };
    EXPECT_THROW(ovrix::wait_ticks(run, 100000), int);
    EXPECT_EQ(breaks, 1);
    EXPECT_EQ(clock.millis(), 2000u);
    // The sequence runs once: later wait points leave it alone.
    ovrix::wait_ticks(run, 10);
    // The break is still pending, but checkBreak set breakRunning before it called onBreak, and
    // the exception did not reset it.
    EXPECT_EQ(breaks, 1);
}

// A file of length-prefixed records as the send walks it.
std::string records(std::initializer_list<std::uint16_t> lengths) {
    // Three bytes stand ahead of the records, which is why the tests seek to 3 and pass 3 as the
    // start.
    std::string bytes = "HDR";
    for (std::uint16_t n : lengths) {
        // The length is stored low byte first and counts its own two bytes: 10 means two length
        // bytes and eight of data.
        bytes.push_back(static_cast<char>(n & 0xFF));
        bytes.push_back(static_cast<char>(n >> 8));
        // Lengths 0 and 1 get no data, as n - 2 would be negative and turn into a huge count.
        bytes.append(n >= 2 ? n - 2 : 0, 'r');
    }
    return bytes;
}

// 1896 and 2 are the ends of the accepted range; a record of length 2 has no data but is still
// counted. The walk puts the file back at 3, ready for the send to read from the first record.
TEST_F(Utilities, RecordWalkCountsAndRewinds) {
    platform::writeFile(file("send.qt"), records({10, 1896, 2}));
    platform::File f = platform::File::open(file("send.qt"), "rb");
    f.seek(3);
    std::int32_t count = 0;
    EXPECT_EQ(ovrix::qtr_chkblk(run, f, 3, count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(f.tell(), 3);
    EXPECT_EQ(run.tel._Q_Nummer, 0);
}

// 1897 lies just above the range, 1 and 0 below it. The damaged record follows a good one, so the
// walk has to get past the first. On failure it returns 3, sets _Q_Nummer to EDV_BLKLEN and closes
// the caller's file.
TEST_F(Utilities, RecordWalkRefusesDamagedLengths) {
    for (std::uint16_t bad : {std::uint16_t{1897}, std::uint16_t{1}, std::uint16_t{0}}) {
        platform::writeFile(file("send.qt"), records({10, bad, 10}));
        platform::File f = platform::File::open(file("send.qt"), "rb");
        f.seek(3);
        std::int32_t count = 0;
        EXPECT_EQ(ovrix::qtr_chkblk(run, f, 3, count), 3) << bad;
        EXPECT_EQ(run.tel._Q_Nummer, ovrix::EDV_BLKLEN);
        EXPECT_FALSE(f.isOpen());
    }
}

// Mode 0 replaces the destination, 1 appends to it, and 2 is refused. Copying a file onto itself
// is refused too, with its content kept.
TEST_F(Utilities, FileCopy) {
    platform::writeFile(file("a"), "alpha");
    EXPECT_EQ(ovrix::file_copy(file("a"), file("a"), 0), 1);
    EXPECT_EQ(read("a"), "alpha");
    EXPECT_EQ(ovrix::file_copy(file("a"), file("b"), 0), 0);
    EXPECT_EQ(ovrix::file_copy(file("a"), file("b"), 1), 0);
    EXPECT_EQ(read("b"), "alphaalpha");
    EXPECT_EQ(ovrix::file_copy(file("a"), file("b"), 0), 0);
    EXPECT_EQ(read("b"), "alpha");
    EXPECT_EQ(ovrix::file_copy(file("a"), file("b"), 2), 1);
    // A missing source must be noticed before the destination is touched, so "b" keeps its text.
    EXPECT_EQ(ovrix::file_copy(file("missing"), file("b"), 0), 1);
    EXPECT_EQ(read("b"), "alpha");
}

// A write that fails partway must leave no half-written copy behind, and the source has to stay
// whole.
TEST_F(Utilities, FileCopyRemovesAPartialDestination) {
    platform::writeFile(file("a"), std::string(10000, 'a'));
    platform::setWriteFaultAfter(2);
    EXPECT_EQ(ovrix::file_copy(file("a"), file("b"), 0), 1);
    // The fault is switched off again, so that it does not reach later writes.
    platform::setWriteFaultAfter(0);
    EXPECT_FALSE(std::filesystem::exists(file("b")));
    EXPECT_EQ(read("a"), std::string(10000, 'a'));
}

// A missing file gives different answers: size -1, but time 0 and record total 0. The trace
// rotation relies on that 0 to tell that there is no older copy.
TEST_F(Utilities, FileFacts) {
    platform::writeFile(file("a"), "12345");
    EXPECT_EQ(ovrix::file_exists(file("a")), 1);
    EXPECT_EQ(ovrix::file_exists(file("none")), 0);
    EXPECT_EQ(ovrix::fnsize(run, file("a")), 5);
    EXPECT_EQ(ovrix::fnsize(run, file("none")), -1);
    EXPECT_EQ(ovrix::fntime(file("none")), 0);
    // The time is set by hand and converted from the system clock to the file clock, so fntime can
    // be compared with an exact number of Unix seconds.
    std::filesystem::last_write_time(file("a"), std::filesystem::file_time_type::clock::from_sys(
                                                    std::chrono::sys_seconds(std::chrono::seconds(1'600'000'000))));
    EXPECT_EQ(ovrix::fntime(file("a")), 1'600'000'000);
    platform::File f = platform::File::open(file("a"), "rb");
    f.seek(2);
    EXPECT_EQ(ovrix::file_length(f), 5);
    // Measuring the length must not move the caller's read position.
    EXPECT_EQ(f.tell(), 2);
    EXPECT_EQ(ovrix::tbl_record_total(file("none")), 0);
}

// Names from outside: a file in the working folder, or refused.
TEST(OutsideNames, OnlyANameInTheFolderPasses) {
    struct Case {
        const char* name;
        bool plain;
    };
    // Both kinds of slash are refused wherever they stand, and so are two dots in a row, even
    // inside a name as in "a..b". A single leading dot and trailing blanks pass.
    const Case cases[] = {
        {"PLST", true},     {"plst.qt", true}, {"qtrinit.7", true}, {"BOKA  ", true},  {".hidden", true},
        {"", false},        {"..", false},     {"../zz", false},    {"..\\zz", false}, {"sub/zz", false},
        {"sub\\zz", false}, {"/zz", false},    {"\\zz", false},     {"a..b", false},   {"zz/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ovrix::plainFileName(c.name), c.plain) << c.name;
}

// Table names are padded at the end with blanks or zero bytes, and both are stripped. A table name
// that is not a plain file name gives an empty result.
TEST(OutsideNames, DataFileIsTheGivenNameElseAPlainTableName) {
    ovrix::QtrFile file;
    file._D_Name = "PLST  ";
    EXPECT_EQ(ovrix::dataFileName(file), "PLST");
    // The explicit length 6 keeps the two zero bytes, which a plain literal would lose.
    file._D_Name = std::string("WARE\0\0", 6);
    EXPECT_EQ(ovrix::dataFileName(file), "WARE");
    for (const char* table : {"../zz", "..\\zz", "sub/zz", "/zz", ""}) {
        file._D_Name = table;
        EXPECT_EQ(ovrix::dataFileName(file), "") << table;
    }
    // A data file the operator names is a path and is taken as given.
    file._fsw = "../data/plst.qt";
    EXPECT_EQ(ovrix::dataFileName(file), "../data/plst.qt");
}

// The return value is the position where the name starts, so it equals the length of the folder
// part: "C:\data\" has 8 characters. A drive without a backslash counts as folder too, which gives
// 2 for "C:ware".
TEST_F(Utilities, PathSplitter) {
    ovrix::PathParts p;
    EXPECT_EQ(ovrix::splitPath("C:\\data\\ware.qt", p), 8u);
    EXPECT_EQ(p.folder, "C:\\data\\");
    EXPECT_EQ(p.name, "ware");
    EXPECT_EQ(p.extension, "qt");
    EXPECT_EQ(ovrix::splitPath("C:ware", p), 2u);
    EXPECT_EQ(ovrix::splitPath("/var/x.tar.gz", p), 5u);
    // The extension is what follows the last dot.
    EXPECT_EQ(p.extension, "gz");
    EXPECT_EQ(ovrix::splitPath("plain", p), 0u);
    EXPECT_EQ(p.name, "plain");
    // The same parts object is used throughout, so a path without an extension must clear the old
    // one.
    EXPECT_EQ(p.extension, "");
}

}  // namespace
