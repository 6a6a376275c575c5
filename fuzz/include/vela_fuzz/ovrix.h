#pragma once
// What the Ovrix fuzz targets share: a console that shows nothing, the
// settings of the environment cleared, so that every setting comes from
// what the target hands over and no log lands outside its scratch folder,
// and a stand-in of the FTP library.
#include <filesystem>
#include <string>
#include <string_view>

#include "ovrix_console/console.h"
#include "ovrix_link/ftp_client.h"
#include "platform/env.h"
#include "vela_fuzz/scratch.h"

namespace vela_fuzz {

class QuietOutput : public ovrix::console::Output {
public:
    void write(std::string_view) override {}
    bool isTerminal() const override { return false; }
    bool size(int&, int&) const override { return false; }
};

// The FTP library attached and connected, with nothing on the server: the
// targets add what their server answers.
class FtpStandIn : public ovrix::link::FtpClient {
public:
    int fceAttach(int channels) override { return channels; }
    int fceSetString(int, int, const std::string&) override { return 0; }
    int fceSetInteger(int, int, long) override { return 0; }
    int fceConnect(int, const std::string&, const std::string&, const std::string&) override { return 0; }
    int fceGetString(int, int, std::string& text, int) override {
        text.clear();
        return 0;
    }
    int fceAbort(int) override { return 0; }
    int fceRelease() override { return 0; }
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
