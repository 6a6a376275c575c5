/*
 * Turns cabinet error codes into readable text and builds the ESTCabinet exceptions that carry it.
 * Both constructors pass the result of cabinetMessage to std::runtime_error; that function takes
 * the wording from cabErrorText and adds the codes in hex. Separately, a compression type and LZX
 * level are packed into one number.
 */
#include <array>
#include <cstdio>

#include "cabinet/cab_components.h"
#include "platform/file.h"

namespace cabinet {
namespace {

// By the cabinet library's error code; codes past the end read as the last
// entry of the making table ("FCI error") or as "FDI error".
constexpr std::array<const char*, 12> kMakingTexts = {
    "No error",
    "Failure opening file to be stored in cabinet",
    "Failure reading file to be stored in cabinet",
    "Out of memory in FCI",
    "Could not create a temporary file",
    "Unknown compression type",
    "Could not create cabinet file",
    "Client requested abort",
    "Failure compressing data",
    "FCI error",
    "FCI error",
    "FCI error",
};

constexpr std::array<const char*, 12> kReadingTexts = {
    "No error",
    "Cabinet not found",
    "Cabinet file does not have the correct format",
    "Cabinet file has an unknown version number",
    "Cabinet file is corrupt",
    "Could not allocate enough memory",
    "Unknown compression type in a cabinet folder",
    "Failure decompressing data from a cabinet file",
    "Failure writing to target file",
    "Cabinets in a set do not have the same RESERVE sizes",
    "Cabinet returned on fdintNEXT_CABINET is incorrect",
    "FDI aborted",
};

// Keeps the low 16 bits only, so the result has four digits even for a negative code: 2 gives 0002
// and -1 gives FFFF.
std::string hex4(int code) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(code) & 0xFFFFu);
    return buf;
}

}  // namespace

int compressionCode(TSTCabCompressionType type, int lzxLevel) {
    switch (type) {
        case cctNone: return 0;
        case cctMsZip: return 1;
        // The level goes in the high byte and the method in the low one: level 21 gives 21 * 256 +
        // 3 = 5379, or 0x1503.
        case cctLzx: return lzxLevel * 256 + 3;
    }
    return 15;
}

std::string cabErrorText(bool compressing, int code) {
    const auto& table = compressing ? kMakingTexts : kReadingTexts;
    // The sign is tested before the cast, since a negative code would turn into a huge index.
    if (code >= 0 && static_cast<std::size_t>(code) < table.size()) return table[static_cast<std::size_t>(code)];
    return compressing ? "FCI error" : "FDI error";
}

std::string cabinetMessage(bool compressing, bool errorPresent, int cabError, int winError) {
    std::string m;
    if (errorPresent) {
        m = cabErrorText(compressing, cabError) + " [0x" + hex4(cabError) + "]";
    } else {
        m = compressing ? "FCI error" : "FDI error";
    }
    // The system's error goes on a second line, and only when there is one. Reading with codes 1
    // and 2 gives "Cabinet not found [0x0001].", then the system's text and "[0x0002].".
    if (winError != 0) m += ".\r\n" + platform::errorText(winError) + " [0x" + hex4(winError) + "].";
    return m;
}

ESTCabinet::ESTCabinet(bool compressing, int cabError, int winError)
    : std::runtime_error(cabinetMessage(compressing, true, cabError, winError)),
      m_cabError(cabError),
      m_winError(winError),
      m_errorPresent(true),
      m_isCompressing(compressing) {}

ESTCabinet::ESTCabinet(bool compressing)
    : std::runtime_error(cabinetMessage(compressing, false, 0, 0)), m_isCompressing(compressing) {}

}  // namespace cabinet
