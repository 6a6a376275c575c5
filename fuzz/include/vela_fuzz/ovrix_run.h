#pragma once
// What the Ovrix fuzz targets share: a console that shows nothing, and the
// settings of the environment cleared, so that every setting comes from
// what the target hands over and no log lands outside its scratch folder.
#include <filesystem>
#include <string_view>

#include "ovrix_console/console.h"
#include "platform/env.h"
#include "vela_fuzz/scratch.h"

namespace vela_fuzz {

class QuietOutput : public ovrix::console::Output {
public:
    void write(std::string_view) override {}
    bool isTerminal() const override { return false; }
    bool size(int&, int&) const override { return false; }
};

// Once per process: the environment settings Ovrix reads are cleared and
// the scratch folder becomes the current folder, where relative file
// names (logs, the job file) land.
inline void ovrixProcessSetUp() {
    static const bool done = [] {
        for (const char* name : {"QTR_INIT", "QTR_LOG", "QTR_ERR", "QTR_PORT", "QTR_DEVICE", "QTR_BAUD", "QTR_INMO",
                                 "QTR_LOCK", "QTR_BREAK", "QTR_DBGL", "QTR_TCO", "QTR_HDST", "QTR_WRNE", "QTR_IMP",
                                 "QTR_DATA", "QTR_MOD1", "LOGZ", "TESTMODE", "testmode"})
            platform::unsetEnv(name);
        std::filesystem::current_path(scratch().path());
        return true;
    }();
    (void)done;
}

}  // namespace vela_fuzz
