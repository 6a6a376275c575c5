#pragma once
// The file-send entries behind QkQVelaSendFile and QVLETHNET.
#include <cstdint>

namespace engine {

std::int32_t xESendFile(const char* commandFile, const char* responseFile, const char* workFolder,
                        const char* address);
std::int32_t xEVlethnet(const char* text);

}  // namespace engine
