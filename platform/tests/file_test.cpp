/*
 * Checks the file layer on real files in temporary folders: line end translation, read-ahead and
 * position, injected write faults, and replacement of a file at commit. Text is often written with
 * translation and read back without it, so the bytes on disk are seen as they are. An injected
 * fault is state outside the file objects and fires once; the tests that set one also use it up,
 * so it does not reach the next test.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "platform/paths.h"
#include "vela_testing/temp_dir.h"

using namespace platform;

TEST(TextFile, WritesCrLfAndReadsBack) {
    vela_testing::TempDir dir;
    std::string path = dir.file("a.txt");
    // The last argument asks for text translation: each LF goes to disk as CR LF. Reading undoes
    // it only when asked to.
    ASSERT_TRUE(writeFile(path, "one\ntwo\n", true));
    EXPECT_EQ(*readFile(path), "one\r\ntwo\r\n");
    EXPECT_EQ(*readFile(path, true), "one\ntwo\n");
}

TEST(TextFile, ReadAcceptsBareLfAndKeepsLoneCr) {
    vela_testing::TempDir dir;
    std::string path = dir.file("b.txt");
    // Written without translation, so the file mixes all three line ends. Only a CR directly
    // before an LF is dropped.
    ASSERT_TRUE(writeFile(path, "a\nb\r\nc\rd"));
    EXPECT_EQ(*readFile(path, true), "a\nb\nc\rd");
}

TEST(TextFile, GetsSplitsLongLinesLikeFgets) {
    vela_testing::TempDir dir;
    std::string path = dir.file("c.txt");
    ASSERT_TRUE(writeFile(path, "abcdef\r\ngh"));
    // The limit counts a terminator as fgets does, so gets(4) gives at most three characters.
    // After \"abc\" and \"def\" only the line end is left, and it comes alone as one translated
    // \"\\n\". The last line has no line end, and after it there is no value.
    File f = File::open(path, "rt");
    EXPECT_EQ(*f.gets(4), "abc");
    EXPECT_EQ(*f.gets(4), "def");
    EXPECT_EQ(*f.gets(4), "\n");
    EXPECT_EQ(*f.gets(4), "gh");
    EXPECT_FALSE(f.gets(4).has_value());
}

TEST(TextFile, CrLfSplitAcrossReadAheadChunks) {
    vela_testing::TempDir dir;
    std::string path = dir.file("d.txt");
    // The CR lands at offset 8191, the last of the first 8192 bytes, and the LF at 8192. A reader
    // that takes chunks of that size has to hold the CR back until it sees what follows.
    std::string data(8191, 'x');
    data += "\r\nend";
    ASSERT_TRUE(writeFile(path, data));
    std::string back = *readFile(path, true);
    // Four characters follow the filler: one LF for the pair, and \"end\".
    EXPECT_EQ(back.size(), 8191u + 4u);
    EXPECT_EQ(back.substr(8191), "\nend");
}

TEST(File, AppendModeSizeAndTell) {
    vela_testing::TempDir dir;
    std::string path = dir.file("e.log");
    {
        File f = File::open(path, "a+t");
        ASSERT_TRUE(f.isOpen());
        EXPECT_EQ(f.size(), 0);
        EXPECT_TRUE(f.write("x\n"));
        // Two characters were written, but the size counts the CR as well.
        EXPECT_EQ(f.size(), 3);
        EXPECT_EQ(f.close(), 0);
    }
    File f = File::open(path, "a+t");
    f.seek(0);
    EXPECT_EQ(*f.gets(256), "x\n");
    // The position stands after the line just read; in append mode the write goes to the end of
    // the file wherever the position is.
    EXPECT_TRUE(f.write("y\n"));
    // The file is still open here, so the bytes must have left its buffer without a close.
    EXPECT_EQ(*readFile(path), "x\r\ny\r\n");
}

// Exact reads of every size around the read-ahead chunk, after a small
// read that leaves part of a chunk read ahead: the bytes come in order, the
// position follows them, and a read past the end fails.
TEST(File, ExactReadsOfAnySizeKeepTheirPlace) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("g.bin");
    std::string data(70000, '\0');
    // The second term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 8192 is 57344 + 32, which is 32 modulo 256. A chunk delivered twice or skipped therefore
    // shows.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(writeFile(path, data));
    const auto bytes = [&](std::size_t at, std::size_t n) {
        return std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                         data.begin() + static_cast<std::ptrdiff_t>(at + n));
    };
    for (const std::size_t n : {1u, 8191u, 8192u, 8193u, 20000u, 65536u}) {
        SCOPED_TRACE(n);
        File f = File::open(path, "rb");
        // Three bytes taken first shift every later read off the chunk's start, so the sizes
        // around 8192 end just before, at and after its borders.
        std::vector<std::uint8_t> first(3);
        ASSERT_TRUE(f.readExact(first));
        std::vector<std::uint8_t> out(n);
        ASSERT_TRUE(f.readExact(out));
        EXPECT_EQ(out, bytes(3, n));
        EXPECT_EQ(f.tell(), static_cast<std::int64_t>(3 + n));
        // Two more bytes show that the large read took neither too few nor too many.
        std::vector<std::uint8_t> next(2);
        ASSERT_TRUE(f.readExact(next));
        EXPECT_EQ(next, bytes(3 + n, 2));
        // As many bytes as the whole file holds, asked for from position n + 5, cannot be there.
        std::vector<std::uint8_t> beyond(data.size());
        EXPECT_FALSE(f.readExact(beyond));
    }
}

// A reader that looks back and ahead inside its read-ahead, and patches
// what it read, sees the file's bytes at every step, and the disk gets the
// patches; a seek drops the read-ahead, so another handle's write is seen.
TEST(File, MovesAndWritesInsideTheReadAheadKeepTheBytesRight) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("w.bin");
    std::string data(20000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + 1);
    ASSERT_TRUE(writeFile(path, data));
    File f = File::open(path, "r+b");
    // The first read fills the read-ahead that the steps below move about in.
    ASSERT_EQ(f.read(10), data.substr(0, 10));
    struct Step {
        std::int64_t at;
        std::string patch;  // written at `at` before reading there; empty: none
    };
    // The steps jump back and forth, and some reads and patches lie at or across offset 8192. The
    // read at 2 follows a patch there and reaches into the bytes read by the first step.
    const Step steps[] = {{5, ""},     {100, "PQ"}, {8000, ""},      {2, "xyz"},
                          {8191, "E"}, {8192, ""},  {12000, "late"}, {4, ""}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        ASSERT_TRUE(f.seekInReadAhead(step.at));
        EXPECT_EQ(f.tell(), step.at);
        if (!step.patch.empty()) {
            ASSERT_TRUE(f.write(step.patch));
            // The string is kept as a model of the file, so every later read is compared with all
            // patches so far.
            data.replace(static_cast<std::size_t>(step.at), step.patch.size(), step.patch);
            // The write moved the position past the patch, so it has to go back to read the patch
            // itself.
            ASSERT_TRUE(f.seekInReadAhead(step.at));
        }
        EXPECT_EQ(f.read(8), data.substr(static_cast<std::size_t>(step.at), 8));
        EXPECT_EQ(f.tell(), step.at + 8);
    }
    // In place, the position stays.
    const std::uint8_t count[] = {'C', 'N', 'T'};
    ASSERT_TRUE(f.writeAt(6, count));
    data.replace(6, 3, "CNT");
    // The last step read eight bytes from 4, which leaves the position at 12; writeAt(6) must not
    // move it.
    EXPECT_EQ(f.tell(), 12);
    ASSERT_TRUE(f.seekInReadAhead(0));
    EXPECT_EQ(f.read(16), data.substr(0, 16));
    // Closing comes before the comparison of the whole file, so that every patch has been handed
    // over to the disk.
    f.close();
    EXPECT_EQ(readFile(path), data);

    File reader = File::open(path, "rb");
    // These four bytes bring the following ones into the read-ahead, and those are now about to
    // become stale.
    ASSERT_EQ(reader.read(4), data.substr(0, 4));
    {
        File other = File::open(path, "r+b");
        ASSERT_TRUE(other.seek(4));
        ASSERT_TRUE(other.write(std::string_view("OTHER")));
    }
    // A plain seek is used on purpose: seekInReadAhead may answer from the bytes already held.
    ASSERT_TRUE(reader.seek(4));
    EXPECT_EQ(reader.read(5), "OTHER");
    const std::uint8_t none[] = {1};
    // A file that was never opened reports failure.
    EXPECT_FALSE(File().writeAt(0, none));
}

TEST(File, InjectedWriteFaultFailsOnlyTheNthWrite) {
    vela_testing::TempDir dir;
    File f = File::open(dir.file("f.bin"), "wb");
    // The count starts with the next write: the first passes, the second fails, and the third
    // passes again. Nothing of the failed write reaches the file.
    setWriteFaultAfter(2);
    EXPECT_TRUE(f.write(std::string_view("a")));
    EXPECT_FALSE(f.write(std::string_view("b")));
    EXPECT_TRUE(f.write(std::string_view("c")));
    f.close();
    EXPECT_EQ(*readFile(dir.file("f.bin")), "ac");
}

TEST(File, AFaultForOneFileNameLetsTheOtherFilesBe) {
    vela_testing::TempDir dir;
    // With a name given, only writes to that file count. \"xb.ini\" shows that the whole name has
    // to match and not just its end.
    setWriteFaultAfter(1, "b.ini");
    EXPECT_TRUE(writeFile(dir.file("a.ini"), "a"));
    EXPECT_TRUE(writeFile(dir.file("xb.ini"), "x"));
    EXPECT_FALSE(writeFile(dir.file("b.ini"), "b"));
    // The fault is used up, so the same write now succeeds.
    EXPECT_TRUE(writeFile(dir.file("b.ini"), "b"));
    // The star stands for any run of characters, here \"17_1\". The write to other.tmp in between
    // does not count, so the capture's own second write is the one that fails.
    setWriteFaultAfter(2, "kqcap*.tmp");
    File capture = File::open(dir.file("kqcap17_1.tmp"), "wb");
    EXPECT_TRUE(capture.write(std::string_view("first")));
    EXPECT_TRUE(writeFile(dir.file("other.tmp"), "x"));
    EXPECT_FALSE(capture.write(std::string_view("second")));
}

TEST(File, MissingFileDoesNotOpenForReading) {
    vela_testing::TempDir dir;
    EXPECT_FALSE(File::open(dir.file("none"), "rb").isOpen());
    EXPECT_FALSE(readFile(dir.file("none")).has_value());
}

namespace {

// The names in a folder, to see that no temporary file stays behind.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    // Directory order is unspecified, and the tests compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(FileReplacement, FailedWriteKeepsTheOldBytesAndLeavesNoTemporaryFile) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("kQVela.ini");
    ASSERT_TRUE(writeFile(path, "old\r\n"));
    // Set only after the old content is in place, as that write would otherwise use up the fault.
    setWriteFaultAfter(1);
    const WriteStatus status = writeFile(path, "new text\n", true);
    EXPECT_FALSE(status);
    // The injected fault reports itself as EIO, as a failing disk would.
    EXPECT_EQ(status.error, EIO);
    EXPECT_EQ(*readFile(path), "old\r\n");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"kQVela.ini"});
}

TEST(FileReplacement, CommitReplacesTheBytesAndKeepsThePermissions) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("a.cfg");
    // The old text is longer than the new one, so a tail left over from overwriting in place would
    // show.
    ASSERT_TRUE(writeFile(path, "a much longer old content\r\n"));
    namespace fs = std::filesystem;
    // Mode 0640 differs from what new files commonly get, so the check below sees whether the old
    // file's mode was carried over to its replacement.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    FileReplacement file(path, true);
    EXPECT_TRUE(file.write("one\n"));
    EXPECT_TRUE(file.write(std::string_view("two\n")));
    // Nothing shows before the commit.
    EXPECT_EQ(*readFile(path), "a much longer old content\r\n");
    EXPECT_EQ(file.commit(), 0);
    EXPECT_EQ(*readFile(path), "one\r\ntwo\r\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"a.cfg"});
}

TEST(FileReplacement, DroppedWithoutCommitChangesNothing) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("b.cfg");
    ASSERT_TRUE(writeFile(path, "old"));
    {
        // The object ends here without a commit, and its data has to go with it.
        FileReplacement file(path);
        EXPECT_TRUE(file.write(std::string_view("new")));
    }
    EXPECT_EQ(*readFile(path), "old");
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"b.cfg"});
}

TEST(FileReplacement, AnEarlierFailedWriteFailsTheCommit) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("c.cfg");
    FileReplacement file(path);
    EXPECT_TRUE(file.write(std::string_view("first")));
    setWriteFaultAfter(1);
    EXPECT_FALSE(file.write(std::string_view("second")));
    // No fault is left for this write; it fails because the earlier failure sticks. Otherwise the
    // commit could install a file with a hole in the middle.
    EXPECT_FALSE(file.write(std::string_view("third")));
    // The commit gives the error of the failed write, and the name, which did not exist before, is
    // still absent.
    EXPECT_EQ(file.commit(), EIO);
    EXPECT_FALSE(pathExists(path));
    EXPECT_TRUE(namesIn(dir.path()).empty());
}

TEST(FileReplacement, MissingFolderIsReportedWithTheSystemsReason) {
    vela_testing::TempDir dir;
    // Missing folders are not created on the way; the write reports ENOENT.
    const WriteStatus status = writeFile(dir.file("no/such/folder/x.ini"), "x");
    EXPECT_EQ(status.error, ENOENT);
    EXPECT_EQ(errorText(status.error), "No such file or directory");
}

TEST(FileReplacement, ALinkKeepsPointingAtTheReplacedFile) {
    vela_testing::TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directory(dir.file("real"));
    const std::string target = dir.file("real/kQVela.ini");
    ASSERT_TRUE(writeFile(target, "old"));
    fs::create_symlink(target, dir.file("link.ini"));
    // Following a link has to be asked for. The file it points at is replaced and the link stays,
    // where replacing at the link's own path would have turned it into a regular file.
    ASSERT_TRUE(writeFile(dir.file("link.ini"), "new", false, AtLink::Follow));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.ini")));
    EXPECT_EQ(*readFile(target), "new");
    EXPECT_EQ(namesIn(dir.file("real")), std::vector<std::string>{"kQVela.ini"});
}

// An output is never written through a link planted under its name: to a
// file, to a name that does not exist yet, or to a device.
TEST(FileReplacement, ALinkAtAnOutputIsRefused) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::string target;
    };
    vela_testing::TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("victim"), "kept"));
    // The cases differ only in the link's target, and each expects the same refusal.
    for (const Case& c : {Case{"to a file", dir.file("victim")}, Case{"to a missing file", dir.file("absent")},
                          Case{"to a device", "/dev/null"}}) {
        SCOPED_TRACE(c.name);
        const std::string link = dir.file("Rsp207out.csv");
        fs::create_symlink(c.target, link);
        EXPECT_EQ(writeFile(link, "list", true).error, ELOOP);
        FileReplacement replacement(link);
        // The constructor gives no result, so a refused link shows at the first write, and the
        // commit then returns the reason.
        EXPECT_FALSE(replacement.write(std::string_view("list")));
        EXPECT_EQ(replacement.commit(), ELOOP);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(*readFile(dir.file("victim")), "kept");
        // Opening through the link would have created this file.
        EXPECT_FALSE(pathExists(dir.file("absent")));
        // No temporary file is left behind.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"Rsp207out.csv", "victim"}));
        // The next round makes its link under the same name, which fails while this one exists.
        fs::remove(link);
    }
}

TEST(FileReplacement, ATargetThatIsNoRegularFileIsWrittenInPlace) {
    // Replacing by a new file would leave a regular file where the device was, so such a target is
    // opened and written directly, and it must still be a device afterwards.
    EXPECT_TRUE(writeFile("/dev/null", "discarded"));
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
