/*
 * Exercises path handling, file moves and copies, process exit and calendar arithmetic. The file
 * tests each work in a temporary folder of their own and compare contents afterwards, since a
 * refused or failed operation must leave the old file as it was. The exit test runs its code in a
 * child process.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/clock.h"
#include "platform/env.h"
#include "platform/file.h"
#include "platform/process.h"
#include "vela_testing/temp_dir.h"

using namespace platform;

TEST(Paths, CommonAppDataFollowsProgramDataAndExists) {
    vela_testing::TempDir dir;
    // Three levels are missing, so the lookup itself must create the whole chain before it
    // returns.
    const std::string folder = dir.file("not/yet/there");
    platform::setEnv("PROGRAMDATA", folder);
    EXPECT_EQ(commonAppDataFolder(), folder);
    EXPECT_TRUE(pathExists(folder));
}

TEST(Paths, SplitsAtBothSeparators) {
    // The last separator of either kind decides, here the backslash after b.
    EXPECT_EQ(baseName("a/b\\c.txt"), "c.txt");
    EXPECT_EQ(dirName("a/b\\c.txt"), "a/b");
    EXPECT_EQ(baseName("plain"), "plain");
    EXPECT_EQ(dirName("plain"), "");
    EXPECT_EQ(joinPath("dir", "f"), "dir/f");
}

TEST(Paths, LibraryFileName) { EXPECT_EQ(libraryFileName("kQVela"), "libkQVela.so"); }

TEST(Paths, RenameNoReplaceNeverOverwrites) {
    vela_testing::TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("a"), "new"));
    ASSERT_TRUE(writeFile(dir.file("b"), "old"));
    EXPECT_FALSE(renameNoReplace(dir.file("a"), dir.file("b")));
    EXPECT_EQ(*readFile(dir.file("b")), "old");
    removeFile(dir.file("b"));
    EXPECT_TRUE(renameNoReplace(dir.file("a"), dir.file("b")));
    EXPECT_FALSE(pathExists(dir.file("a")));
    EXPECT_EQ(*readFile(dir.file("b")), "new");
}

TEST(Paths, CopyKeepsThePermissionsAndAFailedCopyTheOldFile) {
    vela_testing::TempDir dir;
    namespace fs = std::filesystem;
    ASSERT_TRUE(writeFile(dir.file("VelakQ"), "program bytes"));
    // Mode 0750 is not what a freshly written file gets by default, so the check below can tell
    // copied permissions from default ones.
    fs::permissions(dir.file("VelakQ"), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ASSERT_TRUE(writeFile(dir.file("VlsAdmin"), "older program"));
    EXPECT_FALSE(copyFile(dir.file("VelakQ"), dir.file("VlsAdmin"), false));
    // The fault is aimed at the destination's name, so the copy fails while writing and the older
    // program must survive.
    setWriteFaultAfter(1, "VlsAdmin");
    EXPECT_FALSE(copyFile(dir.file("VelakQ"), dir.file("VlsAdmin"), true));
    EXPECT_EQ(*readFile(dir.file("VlsAdmin")), "older program");
    // Nothing clears the fault in between, so this copy would fail too if the fault stayed armed
    // after its first hit.
    EXPECT_TRUE(copyFile(dir.file("VelakQ"), dir.file("VlsAdmin"), true));
    EXPECT_EQ(*readFile(dir.file("VlsAdmin")), "program bytes");
    EXPECT_EQ(fs::status(dir.file("VlsAdmin")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(copyFile(dir.file("missing"), dir.file("x"), true));
}

TEST(Paths, ListFolderMatchesPattern) {
    vela_testing::TempDir dir;
    writeFile(dir.file("Store001.cfg"), "");
    writeFile(dir.file("Store002.cfg"), "");
    writeFile(dir.file("other.txt"), "");
    // The result holds bare names without the folder, and the comparison fixes their order as
    // well.
    EXPECT_EQ(listFolder(dir.path(), "Store*.cfg"), (std::vector<std::string>{"Store001.cfg", "Store002.cfg"}));
}

TEST(Process, ProgramNameIsTheTestBinary) { EXPECT_EQ(programName(), "platform_tests"); }

TEST(Process, ExitHookSeesTheCode) {
    // The block runs in a child process, so neither the hook nor the exit touches the test
    // program. The hook's line is matched on the child's stderr.
    EXPECT_EXIT(
        {
            setExitHook([](int code) { std::fprintf(stderr, "hook %d\n", code); });
            exitProcess(3);
        },
        ::testing::ExitedWithCode(3), "hook 3");
}

TEST(Clock, CivilTimeFillsWeekdayAndYearday) {
    struct Case {
        int y, mo, d, weekday, yearday;
    };
    // Weekdays count from Sunday as 0 and days of the year from 0, so 5 March 2026 is 31 + 28 + 4
    // = 63. The last day of leap year 2024 is 365, and 1969 lies before the epoch, where day
    // counts are negative.
    const Case cases[] = {{1970, 1, 1, 4, 0},     {2026, 3, 5, 4, 63},  {2026, 3, 8, 0, 66},
                          {2024, 12, 31, 2, 365}, {2000, 2, 29, 2, 59}, {1969, 12, 31, 3, 364}};
    for (const auto& c : cases) {
        auto t = platform::civilTime(c.y, c.mo, c.d);
        EXPECT_EQ(t.weekday, c.weekday) << c.y << "-" << c.mo << "-" << c.d;
        EXPECT_EQ(t.yearday, c.yearday) << c.y << "-" << c.mo << "-" << c.d;
    }
}
