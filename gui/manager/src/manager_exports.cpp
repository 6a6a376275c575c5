// The exports of ZnBase that show the manager window: ZnManCmd for the
// console's "-RUNMANAGER", VlsRunView for the engine's result files. Each
// body is one guarded call: no exception reaches the calling program.
#include <cstdint>
#include <string>

#include "binding/zn_man_tools.h"
#include "manager/manager_window.h"
#include "platform/export.h"

VELA_EXPORT const char* VELA_STDCALL ZnManCmd(std::int32_t /*reserved*/, const char* command) {
    // Valid until the next call into the library.
    static std::string answer;
    return platform::guarded(
        [&] {
            answer = manager::ZnManCmdText(binding::tools(), command ? command : "");
            return answer.c_str();
        },
        "");
}

VELA_EXPORT void VELA_STDCALL VlsRunView(std::int32_t mode, const char* /*reserved*/, const char* fileName) {
    platform::guarded([&] { return manager::RunView(binding::tools(), mode, fileName ? fileName : ""), 0; }, 0);
}
