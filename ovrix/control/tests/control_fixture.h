#pragma once
// A fresh run in a folder of its own that is also the current folder, where
// the job file, the logs and the error log of the run land.
#include <filesystem>

#include "ovrix_run_testing/run_fixture.h"

namespace ovrix_testing {

class ControlFixture : public RunFixture {
protected:
    ControlFixture() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~ControlFixture() override { std::filesystem::current_path(m_previous); }

private:
    std::filesystem::path m_previous;
};

}  // namespace ovrix_testing

using ControlFixtureTest = ovrix_testing::ControlFixture;
