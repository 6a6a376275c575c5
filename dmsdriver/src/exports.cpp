// The exports of kQVelaDms. Each body is one guarded call: nothing thrown
// inside may reach the caller, which may be any program.
#include <string>

#include "dmsdriver/dms_exchange.h"
#include "dmsdriver/kqveladms.h"
#include "platform/export.h"

namespace {

constexpr std::int32_t kVlethnetResult = 14;

using platform::guarded;

std::string& versionBuffer() {
    static std::string buffer;
    return buffer;
}

// Unloading forgets the data path, as the driver's end step does. The path
// is made first, so that it is still there when this step runs.
struct UnloadStep {
    UnloadStep() { dmsdriver::dataPath(); }
    ~UnloadStep() { dmsdriver::clearDataPath(); }
} g_unload;

}  // namespace

VELA_EXPORT void VELA_STDCALL DmsSetDataPath(const char16_t* path) {
    guarded([&] { return dmsdriver::setDataPath(path), 0; }, 0);
}

VELA_EXPORT void VELA_STDCALL DmsSetV32EventFunc(DmsEventFunc) {}

VELA_EXPORT std::int32_t VELA_STDCALL DmsVLETHNET(const char*) { return kVlethnetResult; }

VELA_EXPORT std::int32_t VELA_STDCALL DmsVelaSendFile(const char* request, const char* response, const char*,
                                                      const char*) {
    return guarded(
        [&]() -> std::int32_t {
            if (!request || !response) return dmsdriver::kExchangeNotSent;
            return dmsdriver::exchange(request, response, dmsdriver::defaultOptions());
        },
        std::int32_t{dmsdriver::kExchangeNotSent});
}

VELA_EXPORT const char* VELA_STDCALL DmsVelaCmd(const char* command) {
    return guarded(
        [&]() -> const char* {
            if (command && std::string_view(command) == "-VERSION") {
                versionBuffer() = dmsdriver::versionText();
                return versionBuffer().c_str();
            }
            return "OK";
        },
        "OK");
}
