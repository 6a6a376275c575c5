#pragma once
// The FTP client library as the link layers call it: channel-numbered
// operations that return 0 (or a count) on success and a negative library
// code on failure; callers turn a code into the status 25300 minus it.
//
// FtpClient is the seam; FtpLibrary is the library itself, over libcurl,
// and ftpLibrary() the program's one instance. Each of its up to 32
// channels is one libcurl handle, so the control connection, the login and
// the current server folder live as long as the channel: a channel that
// lost its connection logs in again on its next operation.
//
// Library codes:
//   -1        the library is not attached
//   -2        no such channel
//   -3        the channel is not connected
//   -4        argument refused: CR, LF or NUL in it (one FTP command line
//             each), a path in a file name, a host that is no host name
//   -5        the local file cannot be opened, read or written
//   -6        the transfer ended early
//   -7        the server's reply makes no sense
//   -8        the server closed the connection
//   -9        the library failed inside (no memory and the like)
//   -400..-599  the server refused with that reply code (-530 login, -550
//             no such file or folder, -426 data connection closed)
//   -10000 and below  the system's error as its Windows Sockets number:
//             -10061 refused, -10054 reset (the callers retry on both),
//             -10060 timed out, -10065 host unreachable, -11001 host unknown
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ovrix::link {

inline constexpr int kFceRefused = -10061;
inline constexpr int kFceReset = -10054;
inline constexpr int kFceNoLibrary = -1;  // not attached
inline constexpr int kFceNoChannel = -2;
inline constexpr int kFceNotConnected = -3;
inline constexpr int kFceBadArgument = -4;
inline constexpr int kFceLocalFile = -5;
inline constexpr int kFceIncomplete = -6;
inline constexpr int kFceBadReply = -7;
inline constexpr int kFceClosed = -8;
inline constexpr int kFceInternal = -9;

inline constexpr int kFceMaxChannels = 32;

// Option numbers the program uses.
inline constexpr int kFceOptionConnectTimeout = 1;  // milliseconds
inline constexpr int kFceOptionPassive = 12;
inline constexpr int kFceOptionServerAddress = 19;
inline constexpr int kFceOptionLogFile = 20;
inline constexpr int kFceOptionBlockingConnect = 23;

// fceGetList's flag: names only, one per line, each line ending with CR LF.
inline constexpr int kFceListNames = 1;

class FtpClient {
public:
    virtual ~FtpClient() = default;
    // Attaches the library for that many channels (at most 32); the result
    // is the number of channels.
    virtual int fceAttach(int channels) = 0;
    virtual int fceSetString(int channel, int option, const std::string& value) = 0;
    virtual int fceSetInteger(int channel, int option, long value) = 0;
    // Connects and logs in; the server folder is the login folder. The host
    // is a name or an address, optionally followed by ":port".
    virtual int fceConnect(int channel, const std::string& host, const std::string& user,
                           const std::string& password) = 0;
    // The text of a string option, at most size - 1 characters.
    virtual int fceGetString(int channel, int option, std::string& text, int size) = 0;
    // Ends the channel's connection (a failed attempt or a session); the
    // channel keeps its options.
    virtual int fceAbort(int channel) = 0;
    virtual int fceRelease() = 0;

    // The operations on a connected channel. Stand-ins that know nothing of
    // them answer "not attached".
    // The folder becomes the server's current folder.
    virtual int fceSetServerDir(int, const std::string&) { return kFceNoLibrary; }
    // The names of the current server folder into the buffer: as many bytes
    // as fit, a NUL behind them when there is room. The result is the
    // number of bytes stored.
    virtual int fceGetList(int, int, std::span<char>) { return kFceNoLibrary; }
    // Copies a file of the current server folder into the current local
    // folder under its name, or back; a file name is one name, no path.
    virtual int fceGetFile(int, const std::string&) { return kFceNoLibrary; }
    virtual int fcePutFile(int, const std::string&) { return kFceNoLibrary; }
    virtual int fceDelFile(int, const std::string&) { return kFceNoLibrary; }
    virtual int fceMakeServerDir(int, const std::string&) { return kFceNoLibrary; }
    // One raw FTP command in the current server folder ("RNFR a", "RNTO b").
    virtual int fceCommand(int, const std::string&) { return kFceNoLibrary; }
    virtual int fceGetLocalDir(int, std::string&) { return kFceNoLibrary; }
    virtual int fceSetLocalDir(int, const std::string&) { return kFceNoLibrary; }
    // The library's text for a code, at most size - 1 characters.
    virtual int fceErrorText(int, int, std::string& text, int) {
        text.clear();
        return kFceNoLibrary;
    }
};

// The library over libcurl. Its session log (string option 20 of a
// channel) holds every command and reply of that channel, the password of
// the login as "******".
class FtpLibrary : public FtpClient {
public:
    FtpLibrary();
    ~FtpLibrary() override;
    FtpLibrary(const FtpLibrary&) = delete;
    FtpLibrary& operator=(const FtpLibrary&) = delete;

    int fceAttach(int channels) override;
    int fceSetString(int channel, int option, const std::string& value) override;
    int fceSetInteger(int channel, int option, long value) override;
    int fceConnect(int channel, const std::string& host, const std::string& user, const std::string& password) override;
    int fceGetString(int channel, int option, std::string& text, int size) override;
    int fceAbort(int channel) override;
    int fceRelease() override;
    int fceSetServerDir(int channel, const std::string& folder) override;
    int fceGetList(int channel, int flags, std::span<char> buffer) override;
    int fceGetFile(int channel, const std::string& name) override;
    int fcePutFile(int channel, const std::string& name) override;
    int fceDelFile(int channel, const std::string& name) override;
    int fceMakeServerDir(int channel, const std::string& folder) override;
    int fceCommand(int channel, const std::string& command) override;
    int fceGetLocalDir(int channel, std::string& folder) override;
    int fceSetLocalDir(int channel, const std::string& folder) override;
    int fceErrorText(int channel, int code, std::string& text, int size) override;

    struct Channel;

private:
    // The channel, or null with the code why not.
    Channel* channel(int number, int& code);
    Channel* connected(int number, int& code);
    // Runs op on the channel (a connected one when asked), or gives the
    // code why there is none.
    template <class Op>
    int on(int number, bool mustBeConnected, Op op);
    std::vector<std::unique_ptr<Channel>> m_channels;
};

// The program's FTP client library.
FtpClient& ftpLibrary();

}  // namespace ovrix::link
