#include "ovrix_link/ftp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <string_view>

#include "ovrix_run/file_utils.h"
#include "platform/file.h"
#include "platform/safe_open.h"
#include "platform/winsock_errors.h"

namespace ovrix::link {
namespace {

constexpr long kDefaultConnectTimeoutMs = 10000;
// A server that stops answering, or a transfer that stops moving, ends the
// operation after a minute rather than holding the run.
constexpr long kReplyTimeoutSeconds = 60;
constexpr long kStallSeconds = 60;
constexpr int kPollSliceMs = 5;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One FTP command line each: CR, LF or NUL would end it early and start a
// command of the caller's choosing.
bool oneLine(std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos; }

// A name in the current folder, here and on the server: no path, no way
// up, and one command line.
bool plainName(std::string_view name) { return ovrix::plainFileName(name) && oneLine(name) && name != "."; }

// A host name or dotted address with an optional ":port": nothing that
// could carry a user, a path or another scheme into the address.
bool hostText(std::string_view host) {
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty()) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-') return false;
    }
    if (colon == host.npos) return true;
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every byte but the unreserved ones as %XX, so that a folder or file name
// reaches the server as it is, '/' and '\' included.
std::string encoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

std::string cut(std::string_view text, int size) {
    return std::string(text.substr(0, size > 0 ? static_cast<std::size_t>(size - 1) : 0));
}

// The library code of a failed operation, from libcurl's result, the
// system's error and the server's last reply.
int codeOf(CURLcode result, long systemError, long reply) {
    const bool refusedByServer = reply >= 400 && reply <= 599;
    switch (result) {
        case CURLE_OK: return 0;
        case CURLE_COULDNT_RESOLVE_HOST: return -platform::kWsaHostNotFound;
        case CURLE_OPERATION_TIMEDOUT: return -platform::kWsaTimedOut;
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_FILE_COULDNT_READ_FILE: return kFceLocalFile;
        case CURLE_OUT_OF_MEMORY: return kFceInternal;
        case CURLE_LOGIN_DENIED:
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_QUOTE_ERROR:
        case CURLE_UPLOAD_FAILED:
        case CURLE_FTP_COULDNT_RETR_FILE:
            if (refusedByServer) return static_cast<int>(-reply);
            break;
        default: break;
    }
    if (systemError != 0) {
        const int number = platform::winsockError(static_cast<int>(systemError));
        if (number >= 10000) return -number;
    }
    if (refusedByServer) return static_cast<int>(-reply);
    switch (result) {
        case CURLE_PARTIAL_FILE: return kFceIncomplete;
        case CURLE_COULDNT_CONNECT:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return kFceClosed;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_FTP_WEIRD_PASS_REPLY:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_FTP_CANT_GET_HOST: return kFceBadReply;
        default: return kFceInternal;
    }
}

// The line with whatever follows a PASS command word (in any case, at the
// line's start or behind a blank) as "******": a login's password, and a
// raw command that libcurl quotes in its own messages.
std::string masked(std::string_view line) {
    for (std::size_t i = 0; i + 4 < line.size(); ++i) {
        if (i > 0 && line[i - 1] != ' ') continue;
        bool pass = line[i + 4] == ' ';
        for (std::size_t k = 0; k < 4 && pass; ++k)
            pass = std::toupper(static_cast<unsigned char>(line[i + k])) == "PASS"[k];
        if (pass) return std::string(line.substr(0, i + 5)) + "******";
    }
    return std::string(line);
}

struct ErrorText {
    int code;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {0, "No error"},
    {kFceNoLibrary, "The FTP library is not attached"},
    {kFceNoChannel, "No such FTP channel"},
    {kFceNotConnected, "The channel is not connected"},
    {kFceBadArgument, "Argument refused (line break or NUL, a path in a file name, or no host name)"},
    {kFceLocalFile, "The local file cannot be opened, read or written"},
    {kFceIncomplete, "The transfer ended early"},
    {kFceBadReply, "The server's reply makes no sense"},
    {kFceClosed, "The server closed the connection"},
    {kFceInternal, "The FTP library failed"},
    {-10051, "The network is unreachable"},
    {-10053, "The connection was aborted"},
    {kFceReset, "The connection was reset by the server"},
    {-10060, "The connection timed out"},
    {kFceRefused, "The connection was refused"},
    {-10065, "The host is unreachable"},
    {-11001, "Host not found"},
};

}  // namespace

struct FtpLibrary::Channel {
    ~Channel() { end(); }
    // Drops the libcurl handle and with it the connection.
    void end() {
        if (easy) curl_easy_cleanup(easy);
        easy = nullptr;
        // The connection lives in the multi handle's cache: it goes too.
        if (multi) curl_multi_cleanup(multi);
        multi = nullptr;
        connected = false;
    }
    // The session log line of one command or reply.
    void logLine(char direction, std::string_view line) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (direction == '<' && line.size() >= 3) lastReply = std::string(line);
        if (!log.isOpen()) return;
        // The password of a login never reaches the log.
        log.write(std::string(1, direction) + ' ' + masked(line) + '\n');
    }

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool connected = false;
    std::string host, user, password;
    std::string serverDir, localDir;
    long connectTimeoutMs = kDefaultConnectTimeoutMs;
    bool passive = true;
    long blockingConnect = 1;  // taken and kept; libcurl never blocks while connecting
    std::string logPath;
    platform::File log;
    std::string lastReply;
    std::string serverAddress;
};

namespace {

using Channel = FtpLibrary::Channel;

int debugLine(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* c = static_cast<Channel*>(user);
    std::string_view text(data, size);
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    const char direction = type == CURLINFO_HEADER_IN ? '<' : type == CURLINFO_HEADER_OUT ? '>' : '*';
    // One callback may carry several lines (a reply of many lines).
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        c->logLine(direction, text.substr(0, lf));
        if (lf == text.npos) break;
        text.remove_prefix(lf + 1);
    }
    return 0;
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// What one libcurl transfer does beyond logging in and going to the folder.
struct Transfer {
    std::string name;             // a file of the folder; empty: the folder itself
    bool listNames = false;       // NLST
    bool upload = false;          // STOR from `source`
    curl_slist* after = nullptr;  // commands sent in the folder
    curl_write_callback sink = discard;
    void* sinkData = nullptr;
    curl_read_callback source = nullptr;
    void* sourceData = nullptr;
    curl_off_t sourceSize = -1;
};

// Runs the channel's transfer to its end on the channel's own multi handle,
// which keeps the connection between transfers. The waits are short:
// libcurl's own perform waits up to a second for a passive data connection
// it has already made, and the answer polls list a folder a thousand times.
CURLcode run(Channel& c) {
    if (!c.multi) c.multi = curl_multi_init();
    if (!c.multi || curl_multi_add_handle(c.multi, c.easy) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
    CURLcode result = CURLE_OK;
    for (bool done = false; !done;) {
        int running = 0;
        if (curl_multi_perform(c.multi, &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        while (CURLMsg* m = curl_multi_info_read(c.multi, &queued)) {
            if (m->msg == CURLMSG_DONE && m->easy_handle == c.easy) {
                result = m->data.result;
                done = true;
            }
        }
        if (!done && running == 0) {
            result = CURLE_RECV_ERROR;
            break;
        }
        if (!done) curl_multi_poll(c.multi, nullptr, 0, kPollSliceMs, nullptr);
    }
    curl_multi_remove_handle(c.multi, c.easy);
    return result;
}

int perform(Channel& c, const std::string& folder, Transfer& t) {
    if (!c.easy) c.easy = curl_easy_init();
    if (!c.easy) return kFceInternal;
    // A reset keeps the live connection, the login and the folder the
    // server is in; only the options start again.
    curl_easy_reset(c.easy);
    std::string url = "ftp://" + c.host + "/";
    if (!folder.empty()) url += encoded(folder) + "/";
    url += encoded(t.name);
    CURL* e = c.easy;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(e, CURLOPT_USERNAME, c.user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, c.password.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, c.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, kReplyTimeoutSeconds);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // The folder is one CWD, so that a server's own separators ("\a\b")
    // stay as they are.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    // The data connection goes to the server's own address, whatever a
    // passive reply names.
    curl_easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    if (!c.passive) curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, debugLine);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &c);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, t.sink);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.sinkData);
    if (t.name.empty() && !t.listNames) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    if (t.listNames) curl_easy_setopt(e, CURLOPT_DIRLISTONLY, 1L);
    if (t.upload) {
        curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, t.source);
        curl_easy_setopt(e, CURLOPT_READDATA, t.sourceData);
        curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, t.sourceSize);
    }
    if (t.after) curl_easy_setopt(e, CURLOPT_POSTQUOTE, t.after);

    c.lastReply.clear();
    const CURLcode result = run(c);
    long systemError = 0, reply = 0;
    char* address = nullptr;
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &systemError);
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &reply);
    if (curl_easy_getinfo(e, CURLINFO_PRIMARY_IP, &address) == CURLE_OK && address && *address)
        c.serverAddress = address;
    const int code = codeOf(result, result == CURLE_OK ? 0 : systemError, reply);
    if (code != 0) c.logLine('*', "library code " + std::to_string(code));
    return code;
}

// One raw command in the folder, after libcurl has gone there.
int command(Channel& c, const std::string& text) {
    curl_slist* list = curl_slist_append(nullptr, text.c_str());
    if (!list) return kFceInternal;
    Transfer t;
    t.after = list;
    const int code = perform(c, c.serverDir, t);
    curl_slist_free_all(list);
    return code;
}

std::string localPath(const Channel& c, const std::string& name) {
    return c.localDir.empty() ? name : c.localDir + "/" + name;
}

}  // namespace

FtpLibrary::FtpLibrary() { globalInit(); }
FtpLibrary::~FtpLibrary() = default;

FtpLibrary::Channel* FtpLibrary::channel(int number, int& code) {
    if (m_channels.empty()) {
        code = kFceNoLibrary;
        return nullptr;
    }
    if (number < 0 || number >= static_cast<int>(m_channels.size())) {
        code = kFceNoChannel;
        return nullptr;
    }
    return m_channels[static_cast<std::size_t>(number)].get();
}

FtpLibrary::Channel* FtpLibrary::connected(int number, int& code) {
    Channel* c = channel(number, code);
    if (c && !c->connected) {
        code = kFceNotConnected;
        return nullptr;
    }
    return c;
}

template <class Op>
int FtpLibrary::on(int number, bool mustBeConnected, Op op) {
    int code = 0;
    Channel* c = mustBeConnected ? connected(number, code) : channel(number, code);
    return c ? op(*c) : code;
}

int FtpLibrary::fceAttach(int channels) {
    // Attaching again keeps the channels there are (and their sessions).
    const int wanted = std::clamp(channels, 1, kFceMaxChannels);
    while (static_cast<int>(m_channels.size()) < wanted) m_channels.push_back(std::make_unique<Channel>());
    return static_cast<int>(m_channels.size());
}

int FtpLibrary::fceRelease() {
    m_channels.clear();
    return 0;
}

int FtpLibrary::fceSetString(int number, int option, const std::string& value) {
    return on(number, false, [&](Channel& c) {
        if (option != kFceOptionLogFile) return kFceBadArgument;
        c.log.close();
        c.logPath = value;
        if (value.empty()) return 0;
        // The session log is a text file appended to; a link planted under
        // its name is not followed.
        c.log = platform::openNoFollow(value, "a");
        return c.log.isOpen() ? 0 : kFceLocalFile;
    });
}

int FtpLibrary::fceSetInteger(int number, int option, long value) {
    return on(number, false, [&](Channel& c) {
        switch (option) {
            case kFceOptionConnectTimeout: c.connectTimeoutMs = value > 0 ? value : kDefaultConnectTimeoutMs; return 0;
            case kFceOptionPassive: c.passive = value != 0; return 0;
            case kFceOptionBlockingConnect: c.blockingConnect = value; return 0;
            default: return kFceBadArgument;
        }
    });
}

int FtpLibrary::fceGetString(int number, int option, std::string& text, int size) {
    text.clear();
    return on(number, false, [&](Channel& c) {
        switch (option) {
            case kFceOptionServerAddress: text = cut(c.serverAddress, size); return 0;
            case kFceOptionLogFile: text = cut(c.logPath, size); return 0;
            default: return kFceBadArgument;
        }
    });
}

int FtpLibrary::fceConnect(int number, const std::string& host, const std::string& user, const std::string& password) {
    return on(number, false, [&](Channel& c) {
        if (!hostText(host) || !oneLine(user) || !oneLine(password)) return kFceBadArgument;
        // A new session on a new handle: nothing of an earlier one carries over.
        c.end();
        c.host = host;
        c.user = user;
        c.password = password;
        c.serverDir.clear();
        c.serverAddress.clear();
        Transfer t;
        const int code = perform(c, {}, t);
        if (code == 0) {
            c.connected = true;
        } else {
            c.end();
        }
        return code;
    });
}

int FtpLibrary::fceAbort(int number) {
    int code = 0;
    Channel* c = channel(number, code);
    if (!c) return code == kFceNoLibrary ? 0 : code;
    c->end();
    return 0;
}

int FtpLibrary::fceSetServerDir(int number, const std::string& folder) {
    return on(number, true, [&](Channel& c) {
        if (!oneLine(folder)) return kFceBadArgument;
        Transfer t;
        const int code = perform(c, folder, t);
        if (code == 0) c.serverDir = folder;
        return code;
    });
}

namespace {

struct ListSink {
    std::string text;
    std::size_t limit = 0;
};

size_t collectList(char* data, size_t size, size_t n, void* user) {
    auto* sink = static_cast<ListSink*>(user);
    const std::size_t bytes = size * n;
    // Only what the caller's buffer can take (and one more byte to tell
    // that the list was longer) is kept.
    const std::size_t room = sink->limit > sink->text.size() ? sink->limit - sink->text.size() : 0;
    sink->text.append(data, std::min(bytes, room));
    return bytes;
}

}  // namespace

int FtpLibrary::fceGetList(int number, int flags, std::span<char> buffer) {
    return on(number, true, [&](Channel& c) {
        if (flags != kFceListNames || buffer.empty()) return kFceBadArgument;
        ListSink sink;
        sink.limit = 2 * buffer.size() + 2;
        Transfer t;
        t.listNames = true;
        t.sink = collectList;
        t.sinkData = &sink;
        const int code = perform(c, c.serverDir, t);
        if (code != 0) return code;
        // One name per line, each line ending with CR LF, whatever the server
        // ends them with.
        std::string lines;
        for (std::size_t i = 0; i < sink.text.size(); ++i) {
            if (sink.text[i] == '\n' && (i == 0 || sink.text[i - 1] != '\r')) lines += '\r';
            lines += sink.text[i];
        }
        const std::size_t n = std::min(lines.size(), buffer.size());
        std::copy_n(lines.data(), n, buffer.data());
        if (n < buffer.size()) buffer[n] = '\0';
        return static_cast<int>(n);
    });
}

namespace {

size_t writeReplacement(char* data, size_t size, size_t n, void* user) {
    auto* file = static_cast<platform::FileReplacement*>(user);
    return file->write(std::string_view(data, size * n)) ? size * n : 0;
}

size_t readFile(char* data, size_t size, size_t n, void* user) {
    auto* file = static_cast<platform::File*>(user);
    const std::string part = file->read(size * n);
    if (part.empty() && file->errorCode() != 0) return CURL_READFUNC_ABORT;
    std::memcpy(data, part.data(), part.size());
    return part.size();
}

}  // namespace

int FtpLibrary::fceGetFile(int number, const std::string& name) {
    return on(number, true, [&](Channel& c) {
        if (!plainName(name)) return kFceBadArgument;
        // The local file appears whole or not at all: a transfer that ends
        // early leaves an earlier file of that name as it was.
        platform::FileReplacement file(localPath(c, name));
        if (file.error() != 0) return kFceLocalFile;
        Transfer t;
        t.name = name;
        t.sink = writeReplacement;
        t.sinkData = &file;
        const int code = perform(c, c.serverDir, t);
        if (code != 0) return code;
        return file.commit() == 0 ? 0 : kFceLocalFile;
    });
}

int FtpLibrary::fcePutFile(int number, const std::string& name) {
    return on(number, true, [&](Channel& c) {
        if (!plainName(name)) return kFceBadArgument;
        platform::File file = platform::File::open(localPath(c, name), "rb");
        if (!file.isOpen()) return kFceLocalFile;
        Transfer t;
        t.name = name;
        t.upload = true;
        t.source = readFile;
        t.sourceData = &file;
        t.sourceSize = file.size();
        return perform(c, c.serverDir, t);
    });
}

int FtpLibrary::fceDelFile(int number, const std::string& name) {
    return on(number, true, [&](Channel& c) {
        if (!plainName(name)) return kFceBadArgument;
        return command(c, "DELE " + name);
    });
}

int FtpLibrary::fceMakeServerDir(int number, const std::string& folder) {
    return on(number, true, [&](Channel& c) {
        if (folder.empty() || !oneLine(folder)) return kFceBadArgument;
        return command(c, "MKD " + folder);
    });
}

int FtpLibrary::fceCommand(int number, const std::string& text) {
    return on(number, true, [&](Channel& c) {
        if (text.empty() || !oneLine(text)) return kFceBadArgument;
        return command(c, text);
    });
}

int FtpLibrary::fceGetLocalDir(int number, std::string& folder) {
    return on(number, false, [&](Channel& c) {
        folder = c.localDir;
        return 0;
    });
}

int FtpLibrary::fceSetLocalDir(int number, const std::string& folder) {
    return on(number, false, [&](Channel& c) {
        if (!oneLine(folder)) return kFceBadArgument;
        c.localDir = folder;
        return 0;
    });
}

int FtpLibrary::fceErrorText(int number, int code, std::string& text, int size) {
    text.clear();
    std::string found;
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) found = e.text;
    }
    if (found.empty() && code <= -400 && code >= -599) {
        found = "The server refused (" + std::to_string(-code) + ")";
        int ignored = 0;
        const Channel* c = channel(number, ignored);
        // The server's own words, when its last reply was this one.
        if (c && c->lastReply.starts_with(std::to_string(-code))) found += ": " + c->lastReply;
    }
    if (found.empty()) found = "Unknown FTP library code " + std::to_string(code);
    text = cut(found, size);
    return 0;
}

FtpClient& ftpLibrary() {
    static FtpLibrary library;
    return library;
}

}  // namespace ovrix::link
