#include "engine/runner.h"

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/list_reads.h"
#include "engine/read_all.h"
#include "engine/special_readers.h"
#include "link_text.h"

namespace engine {
namespace {

// Read from every device when listed.
bool readFromEveryDevice(int ken) {
    switch (ken) {
    case 201: case 202: case 274: case 277: case 279: case 290: case 320: case 321: case 322: case 324: return true;
    default: return false;
    }
}

int runBaseRecord(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out) {
    const bool list = tel.Steu == kSteuList;
    if (readFromEveryDevice(ken)) {
        return list ? ReadAllDevicesId(e, ken, outMode, tel, out) : ReadByControl(e, ken, outMode, tel, out);
    }
    if (ken == 297) return list ? ReadTextRecords(e, ken, outMode, tel, out) : ReadByControl(e, ken, outMode, tel, out);
    // Listed as single records: 305 written back record by record, 308 read merged.
    if (ken == 305 && list) tel.Steu = 0;
    if (ken == 308 && list) tel.Steu = 2;
    return ReadByControl(e, ken, outMode, tel, out);
}

int runSpecialRecord(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out) {
    switch (ken) {
    case 594: case 596: case 598: return ReadSpecialId(e, outMode, tel, out);
    default: return ReadAllToText(e, tel, out);
    }
}

}  // namespace

std::int32_t kQVelaXCmd(Engine& e, std::int32_t ken, std::int32_t outMode, records::Telegram& tel,
                        std::string& out) {
    if (e.config.log_level >= 4) {
        writeLog(e, 18000, "kq_vlsMain", linkText("Fnc:kQVelaXCmd ID %d  OutMode %d", ken, outMode));
    }
    if (ken == 2) {
        tel.Steu = 0;
        return ReadByControl(e, ken, outMode, tel, out);
    }
    if (ken == 5) return ReadId5(e, ken, tel, out);
    if (ken >= 200 && ken <= 399) return runBaseRecord(e, ken, outMode, tel, out);
    if (ken >= 500 && ken <= 599) return runSpecialRecord(e, ken, outMode, tel, out);
    if (ken >= 900 && ken <= 999 && ken != 911 && ken != 914) {
        out = linkText("Unknown Csv ID = %d", ken);
        reportErrorNumber(e, kErrUnknownCsvId, "kq_vlsmain:kQVelaXCmd", ken);
        return -1;
    }
    // Nothing runs for this record ID.
    return -1;
}

}  // namespace engine
