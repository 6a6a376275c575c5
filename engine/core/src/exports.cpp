// The four exports of kQVelaBase. Each body is one guarded call: no
// exception may cross into the host program.
#include <cstdint>

#include "engine/dispatcher.h"
#include "engine/file_send.h"
#include "engine/kqvelabase.h"
#include "engine/report.h"
#include "platform/export.h"

VELA_EXPORT void VELA_STDCALL QkQSetV32EventFunc(engine::V32EventFunc callback) {
    try {
        engine::setV32EventFunc(callback);
    } catch (...) {
    }
}

VELA_EXPORT const char* VELA_STDCALL QkQVelaCmd(const char* command) {
    try {
        return engine::kqVelaCmd(command);
    } catch (...) {
        return "";
    }
}

VELA_EXPORT std::int32_t VELA_STDCALL QkQVelaSendFile(const char* commandFile, const char* responseFile,
                                                      const char* workFolder, const char* address) {
    try {
        return engine::xESendFile(commandFile, responseFile, workFolder, address);
    } catch (...) {
        return -1;
    }
}

VELA_EXPORT std::int32_t VELA_STDCALL QVLETHNET(const char* text) {
    try {
        return engine::xEVlethnet(text);
    } catch (...) {
        return -1;
    }
}
