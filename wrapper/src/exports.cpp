// The exports of kQVela and its load and unload steps. Each export body is
// one guarded call: no exception reaches the calling program.
#include "dmsdriver/kqveladms.h"
#include "engine/kqvelabase.h"
#include "platform/export.h"
#include "wrapper/kqvela.h"
#include "wrapper_core.h"

namespace {

std::string udpDmsVerQuery() { return wrapper::udpDmsVer(); }

wrapper::Wrapper& theWrapper() {
    static wrapper::Wrapper w(wrapper::Backend{QkQVelaCmd, QkQVelaSendFile, QVLETHNET, QkQSetV32EventFunc, DmsVelaCmd,
                                               DmsVelaSendFile, DmsVLETHNET, DmsSetV32EventFunc, DmsSetDataPath,
                                               udpDmsVerQuery});
    return w;
}

using platform::guarded;

// Runs when the library is loaded into a process and when it leaves it.
// The engine may end the process inside the load step (first start).
struct LoadSteps {
    LoadSteps() {
        guarded([] { return theWrapper().init(), 0; }, 0);
    }
    ~LoadSteps() {
        guarded([] { return theWrapper().done(), 0; }, 0);
    }
} g_loadSteps;

constexpr const char* kNoAnswer = "";
constexpr std::int32_t kSendFailed = -1;

}  // namespace

VELA_EXPORT void VELA_STDCALL kQSetV32EventFunc(V32EventFunc func) {
    guarded([&] { return theWrapper().setEventFunc(func), 0; }, 0);
}

VELA_EXPORT std::int32_t VELA_STDCALL VLETHNET(const char* commandLine) {
    return guarded([&] { return theWrapper().vlethnet(commandLine); }, kSendFailed);
}

VELA_EXPORT std::int32_t VELA_STDCALL kQVelaSendFile(const char* commandFile, const char* responseFile,
                                                     const char* workFolder, const char* address) {
    return guarded([&] { return theWrapper().sendFile(commandFile, responseFile, workFolder, address); }, kSendFailed);
}

VELA_EXPORT const char* VELA_STDCALL kQVelaCmd(const char* command) {
    return guarded([&] { return theWrapper().command(command); }, kNoAnswer);
}
