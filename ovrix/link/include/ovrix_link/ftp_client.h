#pragma once
// The FTP client library as the link layers call it: channel-numbered
// operations that return 0 (or a count) on success and a negative library
// code on failure; callers turn a code into the status 25300 minus it.
//
// The library itself joins the program with the FTP transport. Until then
// the run gets a stand-in that attaches and takes its options, and refuses
// every connection, so an FTP line ends as a line that cannot be opened.
#include <string>

namespace ovrix::link {

inline constexpr int kFceRefused = -10061;
inline constexpr int kFceReset = -10054;
// The code of the stand-in: no FTP client library in this program.
inline constexpr int kFceNoLibrary = -1;

// Option numbers the program uses.
inline constexpr int kFceOptionConnectTimeout = 1;  // milliseconds
inline constexpr int kFceOptionPassive = 12;
inline constexpr int kFceOptionServerAddress = 19;
inline constexpr int kFceOptionLogFile = 20;
inline constexpr int kFceOptionBlockingConnect = 23;

class FtpClient {
public:
    virtual ~FtpClient() = default;
    virtual int fceAttach(int channels) = 0;
    virtual int fceSetString(int channel, int option, const std::string& value) = 0;
    virtual int fceSetInteger(int channel, int option, long value) = 0;
    virtual int fceConnect(int channel, const std::string& host, const std::string& user,
                           const std::string& password) = 0;
    // The text of a string option, at most size - 1 characters.
    virtual int fceGetString(int channel, int option, std::string& text, int size) = 0;
    virtual int fceAbort(int channel) = 0;
    virtual int fceRelease() = 0;
};

// The stand-in described above.
FtpClient& noFtpClient();

}  // namespace ovrix::link
