// A stand-in for the windows library's view export. When VELA_FAKE_VIEW_LOG
// names a file, each call of VlsRunView appends "<mode> <file>" to it, so a
// test sees which list was shown, in which mode and in which order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/export.h"

VELA_EXPORT void VELA_STDCALL VlsRunView(std::int32_t mode, const char* reserved, const char* file) {
    if (const char* path = std::getenv("VELA_FAKE_VIEW_LOG")) {
        if (std::FILE* f = std::fopen(path, "ab")) {
            std::fprintf(f, "%d [%s] %s\n", static_cast<int>(mode), reserved ? reserved : "(null)", file ? file : "");
            std::fclose(f);
        }
    }
}
