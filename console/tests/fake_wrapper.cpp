// A stand-in for kQVela that the console program loads in its tests: it
// writes every call as one line to $VELA_FAKE_WRAPPER_LOG and answers from
// a small table ($VELA_FAKE_CHECK and $VELA_FAKE_OPEN move two answers).
#include <cstdint>
#include <string>

#include "platform/export.h"
#include "platform/file.h"
#include "platform/process.h"

namespace {

void record(const std::string& line) {
    const std::string log = platform::getEnv("VELA_FAKE_WRAPPER_LOG");
    if (log.empty()) return;
    auto f = platform::File::open(log, "ab");
    f.write(line + "\n");
}

std::string orDefault(const char* name, const char* fallback) {
    std::string v = platform::getEnv(name);
    return v.empty() ? fallback : v;
}

}  // namespace

VELA_EXPORT const char* kQVelaCmd(const char* command) {
    static std::string answer;
    const std::string c = command ? command : "";
    record(c);
    if (c == "-DATADIR=STORECFG")
        answer = "/fake/kQVela.ini";
    else if (c.rfind("-CHECKCFG=", 0) == 0)
        answer = orDefault("VELA_FAKE_CHECK", "4");
    else if (c == "-OPENTCP=FDEFAULT")
        answer = orDefault("VELA_FAKE_OPEN", "0");
    else if (c == "-VERSION")
        answer = "V-fake";
    else if (c == "-UDPDMSVER")
        answer = "";
    else
        answer = "A:" + c;
    return answer.c_str();
}

VELA_EXPORT std::int32_t VLETHNET(const char* line) {
    record(std::string("vlethnet|") + line);
    return 6;
}

#ifndef FAKE_WITHOUT_SEND
VELA_EXPORT std::int32_t kQVelaSendFile(const char* a, const char* b, const char* c, const char* d) {
    record(std::string("send|") + a + "|" + b + "|" + c + "|" + d);
    return 5;
}
#endif
