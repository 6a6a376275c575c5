/*
 * Answers list and special reads with a fixed -1, and a department query with 0, without touching
 * engine, request or answer. Only the record ID check works on data: it tests the range, then the
 * ID table, and logs a refusal.
 */
#include "list_calls.h"

namespace engine {

std::int32_t ReadByControl(Engine&, std::int32_t, std::int32_t, records::Telegram&, std::string&) { return -1; }
std::int32_t ReadAllDevicesId(Engine&, std::int32_t, std::int32_t, records::Telegram&, std::string&) { return -1; }
std::int32_t ReadTextRecords(Engine&, std::int32_t, std::int32_t, records::Telegram&, std::string&) { return -1; }
std::int32_t ReadId5(Engine&, std::int32_t, records::Telegram&, std::string&) { return -1; }
std::int32_t ReadSpecialId(Engine&, std::int32_t, records::Telegram&, std::string&) { return -1; }
std::int32_t ReadId505(Engine&, std::int32_t, records::Telegram&, std::string&) { return -1; }
std::int32_t DepartmentOfDevice(Engine&, std::int32_t) { return 0; }

}  // namespace engine

#include "engine/engine_log.h"
#include "records/kenid_attributes.h"

namespace engine {

std::int32_t CheckKenID(Engine& e, std::int32_t ken) {
    std::int32_t r = 0;
    // The range test must come before the cast to 16 bits: 65737 would otherwise narrow to 201 and
    // be looked up as that ID.
    if (ken < 1 || ken > 998) {
        r = -2;
    } else {
        records::Telegram t;
        t.Ken = static_cast<std::uint16_t>(ken);
        std::string entry;
        if (records::KenIdEntry(records::KenIdTable(), t, entry) != 0) r = -1;
    }
    if (r != 0) writeLog(e, 90000, "kq_tools", "Invalid KenID : " + std::to_string(r) + " " + std::to_string(ken));
    return r;
}

}  // namespace engine
