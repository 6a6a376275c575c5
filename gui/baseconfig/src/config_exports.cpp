// The exports of ZnBase beside the manager's: the configuration windows and
// the cabinet packer. Each body is one guarded call: no exception reaches
// the calling program.
#include <cstdint>
#include <string>

#include "baseconfig/base_config_window.h"
#include "binding/zn_man_tools.h"
#include "cabinet/cab_dm.h"
#include "platform/export.h"
#include "vl2config/vl2_config_window.h"
#include "znbase/application.h"

namespace {

// The window of `kind`, shown modally; its network text, or empty when the
// kind has no window or no window can be shown here.
std::string showConfigWindow(std::int32_t kind) {
    if (kind != 0 && kind != 2 && kind != 4) return {};
    if (!znbase::application()) return {};
    binding::ZnManTools& tools = binding::tools();
    if (kind == 4) {
        vl2config::TFrmVL2Config window(tools);
        window.exec();
        return window.Scalenet();
    }
    baseconfig::TFrmZnCfg window(tools, baseconfig::systemPinger(), {}, kind == 2 ? 1 : 0);
    window.exec();
    return window.Scalenet();
}

// Kinds of RunxCab: 0 packs the file B, 1 packs the folder A into the
// cabinet B, 2 unpacks the cabinet B into the folder A. Paths are the
// caller's bytes, used as given.
std::int32_t runCabinet(std::int32_t kind, cabinet::V32EventFunc callback, const char* pathA, const char* pathB) {
    const std::string a = pathA ? pathA : "";
    const std::string b = pathB ? pathB : "";
    switch (kind) {
        case 0: return cabinet::FileToCab(callback, b);
        case 1: return cabinet::DirToCab(callback, a, b);
        case 2: return cabinet::CabToDir(callback, b, a);
        default: return -1;
    }
}

}  // namespace

VELA_EXPORT const char* VELA_STDCALL VelakQConfigEx(std::int32_t kind) {
    // Valid until the next call into the library.
    static std::string answer;
    return platform::guarded(
        [&] {
            answer = showConfigWindow(kind);
            return answer.c_str();
        },
        "");
}

// The callback is the call's own: the workers report through it only while
// this call runs, and nothing of it is kept for the next one.
VELA_EXPORT std::int32_t VELA_STDCALL RunxCab(std::int32_t /*reserved*/, std::int32_t kind,
                                              cabinet::V32EventFunc callback, const char* pathA, const char* pathB) {
    return platform::guarded([&] { return runCabinet(kind, callback, pathA, pathB); }, -1);
}
