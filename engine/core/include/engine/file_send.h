#pragma once
// The file-send entries behind QkQVelaSendFile and QVLETHNET.
#include <cstdint>

namespace engine {

struct Engine;

std::int32_t xESendFile(Engine& e, const char* commandFile, const char* responseFile, const char* workFolder,
                        const char* address);
std::int32_t xEVlethnet(Engine& e, const char* text);

}  // namespace engine
