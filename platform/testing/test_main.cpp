// Every test process gets data folders of its own: PROGRAMDATA and the DMS
// exchange root point into a fresh temporary folder, so no test touches the
// machine's folders or sees another test's files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/env.h"
#include "vela_testing/temp_dir.h"

int main(int argc, char** argv) {
    const std::string& root = vela_testing::processTempRoot();
    std::filesystem::create_directories(root + "/ProgramData");
    std::filesystem::create_directories(root + "/VelaDmsData");
    platform::setEnv("PROGRAMDATA", root + "/ProgramData");
    platform::setEnv("VELA_DMS_ROOT", root + "/VelaDmsData");
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    return RUN_ALL_TESTS();
}
