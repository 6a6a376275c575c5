/*
 * Routes a command text by its leading keyword to the engine, the DMS driver or the DMS service's
 * UDP query, and joins their answers where a keyword needs several. The DMS mode is asked of the
 * engine anew on each call that depends on it, so a mode change counts from the next call. The
 * store configuration path can be answered only after init has fetched it. Composed answers share
 * one buffer, m_answer, while forwarded ones are returned as the library's own pointers.
 */
#include "wrapper_core.h"

#include <array>

namespace wrapper {
namespace {

struct Keyword {
    std::string_view text;
    Route route;
};

// Tested in this order; the last match wins.
constexpr std::array<Keyword, 11> kKeywords{{
    {"-CMENUE=", Route::Menu},
    {"-VERSION", Route::Version},
    {"-VELAXDMS=", Route::DmsMode},
    {"-DMSSTATE", Route::DmsState},
    {"-FISCALVIEW", Route::Fiscal},
    {"-REVISION", Route::Revision},
    {"-ZNVERSION", Route::ZnVersion},
    {"-UDPDMSVER", Route::UdpDmsVer},
    {"-DATADIR=STORECFG", Route::StoreCfg},
    {"-GETCONFIG", Route::GetConfig},
    {"-GETDMSMODE", Route::GetDmsMode},
}};

constexpr std::string_view kVersionJoint = "\n\r";  // LF CR, in this order

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The keyword must already be upper case, as only the command's characters are converted. Text
// behind it is ignored, so "-version1" matches "-VERSION".
bool startsWithUpper(std::string_view command, std::string_view keyword) {
    if (command.size() < keyword.size()) return false;
    for (std::size_t i = 0; i < keyword.size(); ++i)
        if (upper(command[i]) != keyword[i]) return false;
    return true;
}

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

// "-VELAXDMS=!" or "?" with line ends behind it is still the query; a
// caller that passes a line as read from a file must not change the mode.
std::string dmsModeCommand(const std::string& command) {
    std::string trimmed = command;
    while (!trimmed.empty() && (trimmed.back() == '\r' || trimmed.back() == '\n')) trimmed.pop_back();
    // The route match guarantees the keyword's 10 characters and trimming stops at its "=", so
    // substr cannot throw. "-VELAXDMS=5" with a line end goes on unchanged.
    const std::string_view value = std::string_view(trimmed).substr(std::string_view("-VELAXDMS=").size());
    return value == "!" || value == "?" ? trimmed : command;
}

}  // namespace

Route routeOf(std::string_view command) {
    // No keyword is the start of another, so at most one matches; a longer one added to such a
    // pair has to stand behind the shorter to win.
    Route route = Route::Forward;
    for (const auto& k : kKeywords)
        if (startsWithUpper(command, k.text)) route = k.route;
    return route;
}

void Wrapper::init() {
    m_storeCfgDir = ansiToUtf16(engine("-DATADIR=STORECFG"));
    m_b.dmsSetDataPath(m_storeCfgDir.c_str());
}

// Copies the answer at once, so that later library calls cannot change it while an answer is being
// put together.
std::string Wrapper::engine(const std::string& command) const { return text(m_b.engineCmd(command.c_str())); }

bool Wrapper::engineSelected(const char* query) const { return engine(query) == "0"; }

// The returned pointer holds until the next composed answer replaces m_answer.
const char* Wrapper::compose(std::string answer) {
    m_answer = std::move(answer);
    return m_answer.c_str();
}

const char* Wrapper::command(const char* commandText) {
    const std::string command = text(commandText);
    switch (routeOf(command)) {
        case Route::Menu: {
            const std::string line = m_b.udpQuery();
            // In DMS mode the 8 characters of "-CMENUE=" are exchanged, so "-CMENUE=2" reaches the
            // engine as "-CDMSMN=2".
            std::string answer =
                engineSelected("-VELAXDMS=!") ? engine(command) : engine("-CDMSMN=" + command.substr(8));
            if (!line.empty()) answer += std::string(kVersionJoint) + line;
            return compose(std::move(answer));
        }
        case Route::Version: {
            std::string answer = engine("-VERSION");
            answer += kVersionJoint;
            answer += text(m_b.dmsCmd("-VERSION"));
            return compose(std::move(answer));
        }
        case Route::DmsMode: return m_b.engineCmd(dmsModeCommand(command).c_str());
        case Route::DmsState:
        case Route::GetDmsMode: return m_b.engineCmd("-VELAXDMS=?");
        case Route::Fiscal:
        case Route::Revision: return m_b.engineCmd(command.c_str());
        case Route::ZnVersion: return compose(engine("-VERSION"));
        case Route::UdpDmsVer: return compose(m_b.udpQuery());
        case Route::StoreCfg: return compose(utf16ToAnsi(m_storeCfgDir));
        case Route::GetConfig: return compose(engine("-GETCONFIG"));
        case Route::Forward: break;
    }
    return engineSelected("-VELAXDMS=!") ? m_b.engineCmd(command.c_str()) : m_b.dmsCmd(command.c_str());
}

std::int32_t Wrapper::sendFile(const char* commandFile, const char* responseFile, const char* workFolder,
                               const char* address) {
    return engineSelected("-GETDMSMODE") ? m_b.engineSendFile(commandFile, responseFile, workFolder, address)
                                         : m_b.dmsSendFile(commandFile, responseFile, workFolder, address);
}

std::int32_t Wrapper::vlethnet(const char* commandLine) {
    return engineSelected("-GETDMSMODE") ? m_b.engineVlethnet(commandLine) : m_b.dmsVlethnet(commandLine);
}

void Wrapper::setEventFunc(EventFunc func) {
    if (engineSelected("-GETDMSMODE"))
        m_b.engineSetEvent(func);
    else
        m_b.dmsSetEvent(func);
}

}  // namespace wrapper
