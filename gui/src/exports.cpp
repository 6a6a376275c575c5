// The exports of ZnBase that belong to the library as a whole. Each body is
// one guarded call: no exception reaches the calling program.
#include "platform/export.h"

namespace {

constexpr const char* kVersionText = "V112R000 2015.11.03 Win32 Bit";

}  // namespace

VELA_EXPORT const char* VELA_STDCALL GetVersion() {
    return platform::guarded([] { return kVersionText; }, "");
}
