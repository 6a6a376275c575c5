// A stand-in for the outside serial-link library Vl2kQCom: its two entries
// answer from the link settings file VelaL2.ini, the way the real library
// reads its port from there, and every call is appended as one line to
// $VELA_FAKE_VL2_LOG.
#include <string>

#include "platform/export.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

void record(const std::string& line) {
    const std::string log = platform::getEnv("VELA_FAKE_VL2_LOG");
    if (log.empty()) return;
    auto f = platform::File::open(log, "ab");
    f.write(line + "\n");
}

// The value of `key` in VelaL2.ini (any section), or "?".
std::string setting(const std::string& key) {
    const std::string path = platform::joinPath(platform::commonAppDataFolder(), "Garrow/VelaL2_Win32/VelaL2.ini");
    const std::string text = platform::readFile(path, true).value_or("");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        at = end + 1;
    }
    return "?";
}

std::string g_answer;

}  // namespace

VELA_EXPORT const char* GetComSettings() {
    record("GetComSettings");
    g_answer = setting("device") + ":" + setting("baudrate") + "," + setting("parity");
    return g_answer.c_str();
}

VELA_EXPORT const char* VL2VelaCmd(const char* command) {
    const std::string c = command ? command : "";
    record(c);
    if (c == "-SCALENET")
        g_answer = "Scalenet 1;2;K\xE4se";
    else if (c == "-NETSTATE")
        g_answer = "Line state OK";
    else
        g_answer = "";
    return g_answer.c_str();
}
