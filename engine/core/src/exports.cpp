// The four exports of kQVelaBase. Each body is one guarded call on the
// process's one engine: no exception may cross into the host program.
#include <cstdint>

#include "engine/dispatcher.h"
#include "engine/engine.h"
#include "engine/file_send.h"
#include "engine/kqvelabase.h"
#include "engine/report.h"
#include "platform/export.h"

using platform::guarded;

namespace engine {

Engine& processEngine() {
    // Made at the first call into the library; its callers expect one engine
    // per process, which keeps its configuration from call to call.
    static Engine instance;
    return instance;
}

}  // namespace engine

VELA_EXPORT void VELA_STDCALL QkQSetV32EventFunc(engine::V32EventFunc callback) {
    guarded([&] { return engine::setV32EventFunc(engine::processEngine(), callback), 0; }, 0);
}

VELA_EXPORT const char* VELA_STDCALL QkQVelaCmd(const char* command) {
    return guarded([&] { return engine::kqVelaCmd(engine::processEngine(), command); }, "");
}

VELA_EXPORT std::int32_t VELA_STDCALL QkQVelaSendFile(const char* commandFile, const char* responseFile,
                                                      const char* workFolder, const char* address) {
    return guarded(
        [&] { return engine::xESendFile(engine::processEngine(), commandFile, responseFile, workFolder, address); },
        -1);
}

VELA_EXPORT std::int32_t VELA_STDCALL QVLETHNET(const char* text) {
    return guarded([&] { return engine::xEVlethnet(engine::processEngine(), text); }, -1);
}
