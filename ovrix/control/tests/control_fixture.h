#pragma once
// A fresh run in a folder of its own that is also the current folder, where
// the job file, the logs and the error log of the run land.
#include <filesystem>
#include <string>
#include <vector>

#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_run_testing/run_fixture.h"
#include "platform/file.h"

namespace ovrix_testing {

class ControlFixture : public RunFixture {
protected:
    ControlFixture() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(dir.path()); }
    ~ControlFixture() override { std::filesystem::current_path(m_previous); }

    // The device record as the device file "dev.dat" of the folder.
    void writeDeviceFile(const ovrix::DevfRec& d) {
        const auto bytes = ovrix::control::deviceFileBytes(run, d);
        platform::writeFile(file("dev.dat"),
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // The whole program with these words, on a fresh run that writes to
    // the captured console: its exit code.
    int runOvrix(std::vector<std::string> words) {
        words.insert(words.begin(), "/opt/ovrix/Ovrix");
        ovrix::Run fresh(out);
        fresh.pendingBreak = run.pendingBreak;
        ovrix::control::Frame frame(fresh);
        return frame.main(words);
    }

private:
    std::filesystem::path m_previous;
};

}  // namespace ovrix_testing

using ControlFixtureTest = ovrix_testing::ControlFixture;
