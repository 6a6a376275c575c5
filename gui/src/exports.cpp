// The exports of ZnBase that belong to the library as a whole, and its load
// and unload steps. Each export body is one guarded call: no exception
// reaches the calling program.
#include "binding/zn_man_tools.h"
#include "platform/export.h"

namespace {

// Loading the library loads the engine binding (and with it kQVela), as
// the units of the library start when it is loaded.
struct LoadSteps {
    LoadSteps() {
        platform::guarded([] { return binding::tools(), 0; }, 0);
    }
} g_loadSteps;

}  // namespace

VELA_EXPORT const char* VELA_STDCALL GetVersion() {
    return platform::guarded([] { return binding::kVersionText; }, "");
}
