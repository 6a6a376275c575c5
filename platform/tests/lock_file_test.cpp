// Exclusive file creation and process liveness, against real files and a
// real child process.
#include "platform/lock_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/safe_open.h"
#include "platform/spawned_child.h"
#include "vela_testing/temp_dir.h"

namespace {

TEST(LockFile, CreatesOnceWithContent) {
    vela_testing::TempDir dir;
    const std::string path = dir.file("qtr_lock.1");
    // Created and Exists are the two answers a caller tells apart: the first makes the file and
    // fills it in one call, the second means somebody else already holds the name.
    EXPECT_EQ(platform::createExclusiveFile(path, "42 device locked"), platform::CreateResult::Created);
    EXPECT_EQ(platform::readFile(path).value_or(""), "42 device locked");
    // The second call brings other content, so the read after it shows that Exists leaves the
    // first holder's text alone.
    EXPECT_EQ(platform::createExclusiveFile(path, "43 device locked"), platform::CreateResult::Exists);
    EXPECT_EQ(platform::readFile(path).value_or(""), "42 device locked");
}

TEST(LockFile, NeverFollowsALink) {
    vela_testing::TempDir dir;
    const std::string target = dir.file("elsewhere");
    // The link dangles, since nothing creates "elsewhere". A create that followed it would make
    // that file and report Created.
    std::filesystem::create_symlink(target, dir.file("lock"));
    EXPECT_EQ(platform::createExclusiveFile(dir.file("lock"), "1"), platform::CreateResult::Exists);
    EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(LockFile, MissingFolderFails) {
    vela_testing::TempDir dir;
    int error = 0;
    EXPECT_EQ(platform::createExclusiveFile(dir.file("no/such/lock"), "1", 0644, &error),
              platform::CreateResult::Failed);
    EXPECT_EQ(error, ENOENT);
}

TEST(ProcessExists, LiveAndEndedProcesses) {
    EXPECT_TRUE(platform::processExists(platform::currentProcessId()));
    // To kill(2), 0 means the caller's own process group and a negative number names a group, so
    // neither may pass for one live process.
    EXPECT_FALSE(platform::processExists(0));
    EXPECT_FALSE(platform::processExists(-5));

    platform::SpawnedChild child;
    ASSERT_TRUE(child.start({"/bin/true"}));
    const int pid = child.pid();
    // The wait has to come before the check, because an ended child that nobody has reaped still
    // holds its pid.
    ASSERT_EQ(child.wait(10'000).exitCode, 0);
    EXPECT_FALSE(platform::processExists(pid));
}

TEST(OpenNoFollow, RefusesALinkAndCreatesWithThePermissions) {
    vela_testing::TempDir dir;
    std::filesystem::create_symlink(dir.file("target"), dir.file("link"));
    int error = 0;
    // Append mode would normally create a missing file, so following the dangling link would leave
    // a new "target" behind.
    EXPECT_FALSE(platform::openNoFollow(dir.file("link"), "at", 0666, &error).isOpen());
    EXPECT_EQ(error, ELOOP);
    EXPECT_FALSE(std::filesystem::exists(dir.file("target")));
    // Now the link leads to a real file, and a "w" that followed it would empty "kept".
    platform::writeFile(dir.file("target"), "kept");
    EXPECT_FALSE(platform::openNoFollow(dir.file("link"), "w").isOpen());
    EXPECT_EQ(platform::readFile(dir.file("target")).value_or(""), "kept");
    // Read mode creates nothing, so a missing file reports ENOENT.
    EXPECT_FALSE(platform::openNoFollow(dir.file("missing"), "rb", 0666, &error).isOpen());
    EXPECT_EQ(error, ENOENT);

    platform::File f = platform::openNoFollow(dir.file("secret"), "wb", 0600);
    ASSERT_TRUE(f.isOpen());
    EXPECT_TRUE(f.write(std::string_view("x\n")));
    f.close();
    const auto perms = std::filesystem::status(dir.file("secret")).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(platform::readFile(dir.file("secret")).value_or(""), "x\n");

    // Text mode writes each "\n" as "\r\n", so the two bytes "a\n" read back as three.
    platform::File text = platform::openNoFollow(dir.file("text"), "w+t");
    ASSERT_TRUE(text.write(std::string_view("a\n")));
    text.close();
    EXPECT_EQ(platform::readFile(dir.file("text")).value_or(""), "a\r\n");
    // An existing file is truncated by "w" and appended to by "a", as by
    // File::open.
    platform::File again = platform::openNoFollow(dir.file("text"), "at");
    ASSERT_TRUE(again.write(std::string_view("b")));
    again.close();
    EXPECT_EQ(platform::readFile(dir.file("text")).value_or(""), "a\r\nb");
    platform::openNoFollow(dir.file("text"), "wb").close();
    // The fallback "x" differs from the expected text, so an unreadable file cannot pass for an
    // empty one.
    EXPECT_EQ(platform::readFile(dir.file("text")).value_or("x"), "");

    // Its writes are known by the file's own name, so a test can fail them.
    platform::File aimed = platform::openNoFollow(dir.file("text"), "ab");
    platform::setWriteFaultAfter(1, "text");
    EXPECT_FALSE(aimed.write(std::string_view("lost")));
    // The fault is set outside the File object, so it is cleared here before other tests write.
    platform::setWriteFaultAfter(0);
}

}  // namespace
