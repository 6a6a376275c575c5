#pragma once
#include <cstdint>
#include <string>

namespace toolslib {

inline constexpr std::int64_t kLogRotateAbove = 2'048'000;
inline constexpr int kLinesDroppedByRotation = 10'500;
inline constexpr const char* kLogFileName = "VelaX.Log";
inline constexpr const char* kRotationFileName = "TmpT.Log";
inline constexpr const char* kLibraryVersion = "V100R000 2013.08.21 WIN32 Bit";

// One log line without its line end: "%s : %-30s %05u   %s".
std::string formatLogEntry(const std::string& when, const char* module, std::uint32_t id, const char* text);

// The body of FmWriteLog.
int writeLogLine(std::int32_t logId, const char* module, const char* text, const char* folder);

}  // namespace toolslib
