#pragma once
// A real FTP server for tests: pyftpdlib on 127.0.0.1 with an ephemeral
// port, one user, and the scale's server folders under their backslash
// names in a root folder of the test's own. The fixture starts it, waits a
// bounded time for it to listen, and stops it (by its own process id).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spawned_child.h"
#include "vela_testing/temp_dir.h"

namespace ovrix_link_testing {

inline constexpr const char* kFtpUser = "scale";
inline constexpr const char* kFtpPassword = "pw-4711-secret";
inline constexpr const char* kInFolder = "\\strande\\edv\\in";
inline constexpr const char* kOutFolder = "\\strande\\edv\\out";
inline constexpr const char* kWorkFolder = "\\strande\\edv\\work";

// An answer file as the scale writes it, made by the program's XML writer:
// the header with the table name, the answer letter and the scale number,
// then one record element per telegram, each the telegram's fields closed
// by ESC (without the table name and letter, which the header gives).
std::string scaleAnswerFile(const std::string& table, char letter, int scale,
                            const std::vector<std::vector<std::string>>& telegrams);

class FtpTestServer {
public:
    // Starts the server; false (with the reason in `error()`) when it did
    // not listen within the wait. `resetPort` also opens a port that resets
    // every connection.
    bool start(bool resetPort = false);
    // Playing the scale: the answer file (its bytes) for requests of a
    // table prefix (the first four characters of the table name, any case)
    // and command letter, with the answer letter of its name. It appears in
    // the out folder `answerDelayMs` after the request arrived.
    bool setAnswer(std::string_view tablePrefix, char requestLetter, char answerLetter, const std::string& bytes);
    int answerDelayMs = 50;
    void stop();
    ~FtpTestServer() { stop(); }

    std::uint16_t port() const { return m_port; }
    std::uint16_t resetPort() const { return m_resetPort; }
    // "127.0.0.1:<port>", the host text of the client library.
    std::string host() const;
    // The server's root folder, and a server folder in it.
    const std::string& root() const { return m_root.path(); }
    std::string folder(const std::string& serverFolder) const { return m_root.file(serverFolder); }
    const std::string& error() const { return m_error; }

private:
    vela_testing::TempDir m_root;
    vela_testing::TempDir m_answers;
    platform::SpawnedChild m_child;
    std::uint16_t m_port = 0;
    std::uint16_t m_resetPort = 0;
    std::string m_error;
};

}  // namespace ovrix_link_testing
