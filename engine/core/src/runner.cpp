/*
 * Sends a telegram request to the handler for its record number and returns a result code, with
 * the reply as text in answer. kQVelaXCmd chooses by number range and in places by the request's
 * Steu, which also marks list reads. DepartmentFill and SendPrimaryConfig stand beside that route:
 * they first fill in device and department, and the second also closes and reopens the link.
 */
#include "engine/runner.h"

#include <cstdio>

#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/journal.h"
#include "engine/list_reads.h"
#include "engine/net_map.h"
#include "engine/range500_reads.h"
#include "engine/read_all.h"
#include "engine/record_lines.h"
#include "engine/report_channel.h"
#include "engine/request_protocol.h"
#include "engine/turnover.h"
#include "engine/turnover_report.h"
#include "link_text.h"
#include "platform/clock.h"
#include "records/vl2_codec.h"
#include "toolslib/zntools.h"

namespace engine {
namespace {

using records::Telegram;

constexpr std::uint32_t kPrimaryConfigRestartMs = 10000;

bool readAllDevicesId(std::int32_t ken) {
    switch (ken) {
        case 201:
        case 202:
        case 274:
        case 277:
        case 279:
        case 290:
        case 320:
        case 321:
        case 322:
        case 324: return true;
        default: return false;
    }
}

std::int32_t baseDataRecord(Engine& e, std::int32_t ken, std::int32_t outputMode, Telegram& request,
                            std::string& answer) {
    const bool list = request.Steu == kListSteu;
    if (ken == 2) {
        // Number 2 is read with Steu 0 whatever was asked. The change is made in the caller's own
        // request, as it comes by reference; the same holds for 305 and 308 below.
        request.Steu = 0;
        return ReadByControl(e, ken, outputMode, request, answer);
    }
    if (ken == 5) return ReadId5(e, ken, request, answer);
    if (readAllDevicesId(ken) && list) return ReadAllDevicesId(e, ken, outputMode, request, answer);
    if (ken == 297 && list) return ReadTextRecords(e, ken, outputMode, request, answer);
    // 305 in list mode is read record by record, 308 as a merged read.
    if (ken == 305 && list) request.Steu = 0;
    if (ken == 308 && list) request.Steu = 2;
    return ReadByControl(e, ken, outputMode, request, answer);
}

std::int32_t specialRecord(Engine& e, std::int32_t ken, std::int32_t outputMode, Telegram& request,
                           std::string& answer) {
    // The output mode counts for 594, 596 and 598 alone: 505 and 512 are fixed to kOutVl2, and the
    // rest of the range goes to a handler that takes no mode.
    switch (ken) {
        case 505: return ReadId505(e, kOutVl2, request, answer);
        case 512: return TafId512(e, kOutVl2, request, answer);
        case 594:
        case 596:
        case 598: return ReadSpecialId(e, outputMode, request, answer);
        default: return ReadAllToText(e, request, answer);
    }
}

}  // namespace

std::int32_t kQVelaXCmd(Engine& e, std::int32_t ken, std::int32_t outputMode, Telegram& request, std::string& answer) {
    if (e.config.log_level >= 4) {
        writeLog(e, 18000, "kq_vlsMain", linkText("Fnc:kQVelaXCmd ID %d  OutMode %d", ken, outputMode));
    }
    // Numbers 2 and 5 lie outside the ranges and need their own test, or they would fall through
    // to kNothingRan.
    if (ken == 2 || ken == 5 || (ken >= 200 && ken <= 399)) return baseDataRecord(e, ken, outputMode, request, answer);
    if (ken >= 400 && ken <= 499) {
        if (request.Steu == kListSteu) return TurnoverReport(e, 0, outputMode, ken, 0, answer);
        const std::int32_t r = TurnoverIdCmd(e, request, answer);
        std::printf("nDone %d Rsp %s\n", r, answer.c_str());
        std::fflush(stdout);
        return r;
    }
    if (ken >= 500 && ken <= 599) return specialRecord(e, ken, outputMode, request, answer);
    if ((ken >= 600 && ken <= 699) || (ken >= 800 && ken <= 899)) return ControlIdCmd(e, request, answer);
    if (ken >= 900 && ken <= 999) {
        if (ken == 911) return TurnoverReport(e, 1, outputMode, 911, 0, answer);
        if (ken == 914) return TurnoverReport(e, 0, outputMode, 914, 0, answer);
        answer = linkText("Unknown Csv ID = %d", ken);
        reportErrorNumber(e, kErrUnknownCsvId, "kq_vlsmain:kQVelaXCmd", ken);
        // The same code as for a number in no range, such as 700. The difference is that here an
        // answer text is set and an error reported.
        return kNothingRan;
    }
    return kNothingRan;
}

std::int32_t TurnoverIdCmd(Engine& e, Telegram& request, std::string& answer) {
    const int steu = request.Steu;
    if (steu < 2 || steu > 6) return -1;
    Telegram record;
    const std::int32_t r = TurnoverRead(e, request, record);
    TurnoverToVl2Line(e, kOutVl2, record, answer);
    return r;
}

std::int32_t ControlIdCmd(Engine& e, Telegram& request, std::string& answer) {
    answer.clear();
    // Number 817 is accepted with Steu 1 only. Steu 3, for instance, gives "not valid control :
    // 0003" and returns 1 with nothing written.
    if (request.Ken == 817 && request.Steu != 1) {
        answer = linkText("not valid control : %04x", request.Steu);
        return 1;
    }
    Telegram record;
    const std::int32_t r = WriteToTargets(e, request, record);
    std::string line;
    if (telegramToVl2Line(e, line, record) >= 0) answer += line;
    return r;
}

std::int32_t SendPrimaryConfig(Engine& e, std::int32_t /*ken*/, std::int32_t /*outputMode*/, std::uint8_t device,
                               Telegram& request, std::string& answer) {
    request.Class = 0x20;
    request.Fnc = 0xE2;
    request.DID = device;
    request.Ger = device;
    request.Abt = static_cast<std::uint16_t>(DepartmentOfDevice(e, device));
    const std::int32_t r = RememberAndWrite(e, request);
    ReportLine(e, linkText("Send Primary Configuration %d ", r));
    if (r == 0 || r == 1) {
        const auto& d = request.Data;
        // Bytes 37 to 47 are taken as text that may lack a terminator, so they are copied by
        // length and then cut at the first NUL. With none, find gives npos and all 11 stay.
        std::string text(reinterpret_cast<const char*>(d.data() + 37), 11);
        text = text.substr(0, text.find('\0'));
        answer = linkText("%d%d%d%d%d %d%d%d%d%d %s%d\n", request.Flag, request.Ken, request.Steu, request.Abt,
                          request.Ger, d[0], d[1], d[34], d[35], d[36], text.c_str(), d[48]);
    } else {
        answer = "Primary Config Timeout";
    }
    // Runs after a timeout too. The call blocks for 10 seconds before the link is opened again,
    // and a failed reopening shows in the report line only, since r still tells how the write
    // went.
    CloseEthnet(e);
    ReportLine(e, "Wait 10 sec for end of Configuration ");
    platform::clock().sleepMs(kPrimaryConfigRestartMs);
    // The configuration file of the data folder in use: a bare file name
    // would be looked for (and, missing, written with the built-in
    // address) in whatever folder the host runs in.
    if (OpenEthnet(e, e.config.ini_file, "") != 0) ReportLine(e, "OpenEthnet failed!\n");
    return r;
}

bool keepsLineDepartment(std::int32_t ken) {
    switch (ken) {
        case 207:
        case 208:
        case 209:
        case 210:
        case 211:
        case 213:
        case 214:
        case 215:
        case 216:
        case 217:
        case 229:
        case 253:
        case 300:
        case 303: return true;
        default: return false;
    }
}

std::int32_t DepartmentFill(Engine& e, std::int32_t ken, std::int32_t outputMode, std::uint8_t device,
                            Telegram& request, std::string& answer) {
    // For a listed number such as 207 the department already in the request stands; 212 is not
    // listed, so it gets the device's. Ger is set for every number, even when the call then ends
    // in kNothingRan.
    if (!keepsLineDepartment(ken)) request.Abt = static_cast<std::uint16_t>(DepartmentOfDevice(e, device));
    request.Ger = device;
    if (ken >= 200 && ken <= 399) return ReadByControl(e, ken, outputMode, request, answer);
    return kNothingRan;
}

}  // namespace engine
