// A stand-in for the outside trace plug-in. When VELA_FAKE_TRACE_LOG names a
// file, each record handed to xLogMsg appends one line "<type> <bytes 0..7
// in hex>" to it; when VELA_FAKE_TRACE_RECORDS names a file, the record's
// 511 bytes are appended to it whole, as a plug-in that keeps what it is
// handed would. xLogMsg answers 77 so the caller can see the plug-in ran.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/export.h"

VELA_EXPORT std::int32_t VELA_STDCALL xLogMsg(std::int32_t recordType, const std::uint8_t* record) {
    if (const char* path = std::getenv("VELA_FAKE_TRACE_LOG")) {
        if (std::FILE* f = std::fopen(path, "ab")) {
            std::fprintf(f, "%d", static_cast<int>(recordType));
            for (int i = 0; i < 8; ++i) std::fprintf(f, " %02x", static_cast<unsigned>(record[i]));
            std::fprintf(f, "\n");
            std::fclose(f);
        }
    }
    if (const char* path = std::getenv("VELA_FAKE_TRACE_RECORDS")) {
        if (std::FILE* f = std::fopen(path, "ab")) {
            std::fwrite(record, 1, 511, f);
            std::fclose(f);
        }
    }
    return 77;
}

VELA_EXPORT const char* VELA_STDCALL xGetVersion() { return "fake kQTraceLog"; }
