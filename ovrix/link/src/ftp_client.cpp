#include "ovrix_link/ftp_client.h"

namespace ovrix::link {
namespace {

class NoFtpClient : public FtpClient {
public:
    int fceAttach(int channels) override { return channels; }
    int fceSetString(int, int, const std::string&) override { return 0; }
    int fceSetInteger(int, int, long) override { return 0; }
    int fceConnect(int, const std::string&, const std::string&, const std::string&) override { return kFceNoLibrary; }
    int fceGetString(int, int, std::string& text, int) override {
        text.clear();
        return kFceNoLibrary;
    }
    int fceAbort(int) override { return 0; }
    int fceRelease() override { return 0; }
};

}  // namespace

FtpClient& noFtpClient() {
    static NoFtpClient client;
    return client;
}

}  // namespace ovrix::link
