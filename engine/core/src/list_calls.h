#pragma once
// The list reads and special readers the telegram runner hands records to.
// They are not built yet: each leaves the answer as it was and gives -1,
// as a runner branch that runs nothing does.
#include <cstdint>
#include <string>

#include "records/telegram.h"

namespace engine {

struct Engine;

std::int32_t ReadByControl(Engine& e, std::int32_t ken, std::int32_t outputMode, records::Telegram& request,
                           std::string& answer);
std::int32_t ReadAllDevicesId(Engine& e, std::int32_t ken, std::int32_t outputMode, records::Telegram& request,
                              std::string& answer);
std::int32_t ReadTextRecords(Engine& e, std::int32_t ken, std::int32_t outputMode, records::Telegram& request,
                             std::string& answer);
std::int32_t ReadId5(Engine& e, std::int32_t ken, records::Telegram& request, std::string& answer);
std::int32_t ReadSpecialId(Engine& e, std::int32_t outputMode, records::Telegram& request, std::string& answer);
std::int32_t ReadId505(Engine& e, std::int32_t mode, records::Telegram& request, std::string& answer);
// The first department of the device in the net map.
std::int32_t DepartmentOfDevice(Engine& e, std::int32_t device);

}  // namespace engine

namespace engine {
// 0 for a record ID the engine knows; -1 one missing from the ID table and
// -2 one out of range (below 1 or above 998), both logged with id 90000.
std::int32_t CheckKenID(Engine& e, std::int32_t ken);
}  // namespace engine
