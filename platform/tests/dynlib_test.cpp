/*
 * Checks where a program looks for one of its libraries, over the four combinations of a file
 * beside the program and one in the neighbouring lib folder. The one test body builds each layout
 * from its parameter and compares the resulting path.
 */
#include "platform/dynlib.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

// A program folder in the build tree's layout (the library beside it) or in
// the installed one (bin/ and lib/ side by side).
struct LayoutCase {
    const char* name;
    bool beside;
    bool inLibraryFolder;
    const char* expected;  // relative to the temporary folder
};
// GoogleTest finds this function by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class ProgramLibraryPath : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ProgramLibraryPath, BesideTheProgramFirstThenTheInstalledLibraryFolder) {
    const LayoutCase& c = GetParam();
    vela_testing::TempDir dir;
    std::filesystem::create_directories(dir.file("bin"));
    std::filesystem::create_directories(dir.file("lib"));
    if (c.beside) {
        // One letter is no loadable library, so the choice can rest only on the file being there.
        ASSERT_TRUE(platform::writeFile(dir.file("bin/libkQVela.so"), "x"));
    }
    if (c.inLibraryFolder) {
        ASSERT_TRUE(platform::writeFile(dir.file("lib/libkQVela.so"), "x"));
    }
    // The paths are compared as text, so the \"..\" in the installed layout has to stay
    // unresolved.
    EXPECT_EQ(platform::programLibraryPath(dir.file("bin"), "kQVela"), dir.file(c.expected));
}

// With no library at all the path beside the program is still returned. The names become part of
// the test names, so they hold letters only.
INSTANTIATE_TEST_SUITE_P(Layouts, ProgramLibraryPath,
                         ::testing::Values(LayoutCase{"BuildTree", true, false, "bin/libkQVela.so"},
                                           LayoutCase{"Installed", false, true, "bin/../lib/libkQVela.so"},
                                           LayoutCase{"BothTakesTheProgramsFolder", true, true, "bin/libkQVela.so"},
                                           LayoutCase{"NeitherNamesTheProgramsFolder", false, false,
                                                      "bin/libkQVela.so"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
