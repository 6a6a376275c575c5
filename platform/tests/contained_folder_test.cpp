/*
 * Checks that files are created below a root folder and nowhere else. Most tests go through put,
 * which creates, writes and commits one file and gives back an error number, and then look at the
 * disk through the ordinary file functions. A file takes its name only at the commit, so the tests
 * also list the folder to see that nothing else is left.
 */
#include "platform/contained_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/bytes.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// The second member is the read-only flag, so files put without a stamp of their own are writable.
const FileStamp kStamp{civilTime(2014, 7, 13, 21, 5, 30), false};

// Writes `text` to `parts` below `root`; the commit's error number.
int put(const ContainedFolder& root, const std::vector<std::string>& parts, std::string_view text,
        const FileStamp& stamp = kStamp) {
    // The three stages report differently: create fills this variable, write leaves its error in
    // the file, and commit returns it, with 0 for success.
    int error = 0;
    ContainedFile f = root.create(parts, &error);
    if (!f.isOpen()) return error;
    if (!f.write(asBytes(text))) return f.error();
    return f.commit(stamp);
}

// Names of everything below `folder`, relative to it.
std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(e.path(), folder).string());
    // Directory iteration has no fixed order, so the names are sorted to compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ContainedFolder, WritesFilesInCreatedSubfoldersWithTheirStamp) {
    vela_testing::TempDir dir;
    // Neither \"out\" nor \"new\" exists yet; open makes both.
    ContainedFolder root = ContainedFolder::open(dir.file("out/new"));
    ASSERT_TRUE(root.valid());
    // The parts before the last are folders, made on the way; the last one is the file.
    ASSERT_EQ(put(root, {"a", "b", "c.txt"}, "xyz", {civilTime(2014, 7, 13, 21, 5, 30), true}), 0);
    EXPECT_EQ(*readFile(dir.file("out/new/a/b/c.txt"), false), "xyz");
    const auto stamp = fileStamp(dir.file("out/new/a/b/c.txt"));
    ASSERT_TRUE(stamp);
    EXPECT_TRUE(stamp->readOnly);
    EXPECT_EQ(stamp->modified.year, 2014);
    EXPECT_EQ(stamp->modified.hour, 21);
    EXPECT_EQ(stamp->modified.second, 30);
    EXPECT_TRUE(root.isReadOnlyFile({"a", "b", "c.txt"}));
    EXPECT_EQ(tree(dir.file("out/new")), (std::vector<std::string>{"a", "a/b", "a/b/c.txt"}));
}

TEST(ContainedFolder, ReplacesAnExistingFileEvenWhenReadOnly) {
    vela_testing::TempDir dir;
    ContainedFolder root = ContainedFolder::open(dir.path());
    ASSERT_EQ(put(root, {"f"}, "old", {kStamp.modified, true}), 0);
    // The first file was read-only. The new one takes its place and brings its own flag, so the
    // old flag is gone afterwards.
    ASSERT_EQ(put(root, {"f"}, "new"), 0);
    EXPECT_EQ(*readFile(dir.file("f")), "new");
    EXPECT_FALSE(root.isReadOnlyFile({"f"}));
}

TEST(ContainedFolder, AnUncommittedFileLeavesTheOldOneAndNoTrace) {
    vela_testing::TempDir dir;
    ContainedFolder root = ContainedFolder::open(dir.path());
    ASSERT_EQ(put(root, {"f"}, "old"), 0);
    {
        // The file goes out of scope without a commit, which must discard the half-written data.
        ContainedFile f = root.create({"f"});
        ASSERT_TRUE(f.isOpen());
        ASSERT_TRUE(f.write(asBytes("half")));
    }
    EXPECT_EQ(*readFile(dir.file("f")), "old");
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{"f"});
}

TEST(ContainedFolder, RefusesNamesThatAreNoPlainNames) {
    vela_testing::TempDir dir;
    ContainedFolder root = ContainedFolder::open(dir.file("root"));
    // The list holds an empty path, empty parts, dot names, and parts with a slash in them. A bad
    // part counts wherever it stands, first, middle or last.
    const std::vector<std::vector<std::string>> bad = {{},    {""},    {".."},   {"..", "x"}, {"a", "..", "x"},
                                                       {"."}, {"a/b"}, {"/etc"}, {"a", ""}};
    for (const auto& parts : bad) {
        EXPECT_EQ(put(root, parts, "x"), EINVAL) << ::testing::PrintToString(parts);
    }
    // Not even the folder \"a\" of {\"a\", \"..\", \"x\"} may appear, so all parts have to be
    // checked before the first one is created.
    EXPECT_TRUE(tree(dir.path()) == std::vector<std::string>{"root"});
}

TEST(ContainedFolder, NeverFollowsALinkOutOfTheRoot) {
    vela_testing::TempDir dir;
    fs::create_directories(dir.file("root"));
    fs::create_directories(dir.file("outside"));
    ASSERT_TRUE(writeFile(dir.file("outside/target"), "keep"));
    fs::create_directory_symlink(dir.file("outside"), dir.file("root/sub"));
    fs::create_symlink(dir.file("outside/target"), dir.file("root/f"));
    ContainedFolder root = ContainedFolder::open(dir.file("root"));

    // A link in a folder's place stops the walk with ELOOP, even though it leads to an existing
    // folder.
    EXPECT_EQ(put(root, {"sub", "new"}, "x"), ELOOP);
    EXPECT_FALSE(root.isReadOnlyFile({"sub", "target"}));
    // A link under the file's own name is replaced by the file, not written through.
    EXPECT_EQ(put(root, {"f"}, "x"), 0);
    EXPECT_FALSE(fs::is_symlink(dir.file("root/f")));
    EXPECT_EQ(*readFile(dir.file("outside/target")), "keep");
    EXPECT_EQ(tree(dir.file("outside")), std::vector<std::string>{"target"});
}

TEST(ContainedFolder, LocalTimeRoundTrip) {
    // This moment lies in May 2014. An hour that the end of summer time repeats would have two
    // answers and could not make the round trip.
    const std::int64_t t = 1'400'000'000;
    EXPECT_EQ(fromLocalTime(toLocalTime(t)), t);
}
