#include "convert_commands.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

#include "engine/device_check.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/file_send.h"
#include "engine/list_reads.h"
#include "engine/runner.h"
#include "platform/numconv.h"
#include "records/field_routines.h"
#include "records/record_dict.h"
#include "records/secret_mask.h"
#include "records/vl2_codec.h"

namespace engine {
namespace {

constexpr const char* kModule = "kq_vlsbase";
constexpr std::string_view kVl2Keyword = "-VKQC=";
// Every option of this family reads its value behind its keyword.
constexpr std::size_t kCommandValueAt = 6;       // "-VKQC=", "-VCSV=", "-CSVC="
constexpr std::size_t kChangePriceValueAt = 13;  // "-CHANGEPRICE="
constexpr std::size_t kWifiValueAt = 10;         // "-WIFIDATA="
constexpr std::size_t kExpandValueAt = 11;       // "-VL2EXPAND="
constexpr std::size_t kFileValueAt = 10;         // "-VL2TOBIN=", "-BINTOVL2="
constexpr const char* kNoValidParameters = "no valid parameters";

// The head of the price change: a write (type 0) of record 241, control
// word, department and device zero, then Mode 1 and SANr 0000.
constexpr std::string_view kChangePriceHead = "000241000000000010000";
// The head of the wireless read: record 332 read by its key (control word 2).
constexpr std::string_view kWifiHead = "0003320002";

std::string valueAt(const std::string& command, std::size_t at) { return command.substr(std::min(at, command.size())); }

std::int32_t numberField(std::string_view value, int n) {
    return platform::atoi32(records::GetCsvField(value, n, ';'));
}

// The value zero-padded to exactly `width` characters as "%0*ld" writes it,
// or nothing when it needs more: a longer number would push every field
// behind it out of place, and the scale would read other values there.
std::optional<std::string> fixedWidth(std::int64_t value, int width) {
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
    if (n != width) return std::nullopt;
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace

void SendVl2Command(Engine& e, const std::string& command, int outputMode) {
    switch (runVl2Command(e, command, outputMode)) {
        case Vl2Run::UnknownId: break;
        case Vl2Run::NotConverted: e.response = kNotConvertedLine; break;
        case Vl2Run::Ran: e.response += "\n"; break;
    }
}

void SendCsvCommand(Engine& e, const std::string& command, int mode) {
    e.separator = ';';
    const std::string csvLine = valueAt(command, kCommandValueAt);
    const std::int32_t id = numberField(csvLine, 1);
    const std::string definition = records::RecordDefText(0, 0, id);
    const std::string vl2Command =
        std::string(kVl2Keyword) + records::CsvToVl2Line(csvLine, definition, recordOptions(e.config));
    writeLog(e, 10000, kModule, records::loggableText(vl2Command));
    if (mode == 0) {
        SendVl2Command(e, vl2Command, kOutVl2);
    } else {
        e.response = vl2Command;
    }
}

void ChangePriceCmd(Engine& e, const std::string& command, int) {
    e.separator = ';';
    const std::string value = valueAt(command, kChangePriceValueAt);
    // The department is kept in 16 bits, as the scales' field is.
    const auto department = static_cast<std::int16_t>(numberField(value, 1));
    const std::int32_t plu = numberField(value, 2);
    const std::int32_t price1 = numberField(value, 3);
    const std::int32_t price2 = numberField(value, 4);
    // Nothing to change: the answer stays the dispatcher's "Unknown Command ".
    if (department == 0 && plu == 0) return;
    const auto abt = fixedWidth(department, 4);
    const auto pluText = fixedWidth(plu, 6);
    const auto vk1 = fixedWidth(price1, 8);
    const auto vk2 = fixedWidth(price2, 8);
    if (!abt || !pluText || !vk1 || !vk2) {
        e.response = kNoValidParameters;
        return;
    }
    SendVl2Command(e, std::string(kVl2Keyword) + std::string(kChangePriceHead) + *abt + *pluText + *vk1 + *vk2,
                   kOutVl2);
}

void WifiDataCmd(Engine& e, const std::string& command, int) {
    e.separator = ';';
    const std::string value = valueAt(command, kWifiValueAt);
    const auto department = static_cast<std::uint16_t>(numberField(value, 1));
    const std::int32_t device = numberField(value, 2);
    const auto abt = fixedWidth(department, 4);
    // One scale's record: the device is checked before it narrows to the
    // line's two digits, so 301 can never read as device 1.
    if (!abt || !deviceAddressable(e, device)) {
        e.response = kNoValidParameters;
        return;
    }
    SendVl2Command(e, std::string(kVl2Keyword) + std::string(kWifiHead) + *abt + *fixedWidth(device, 2), kOutCsv);
}

void Vl2ExpandCmd(Engine& e, const std::string& command, int) {
    const std::string line = valueAt(command, kExpandValueAt);
    if (line.empty()) {
        e.response = kNoValidParameters;
        return;
    }
    const std::string_view text(line);
    const int id = TextFieldInt(text.substr(1), 5);
    const int steu = TextFieldInt(text.substr(std::min<std::size_t>(6, text.size())), 4);
    // A read's answer carries the whole record, which the write layout
    // describes; any other line is read by the read layout.
    const int layoutChoice = steu >= 2 && steu <= 6 ? 0 : 1;
    const std::string definition = records::RecordDefText(layoutChoice, 0, id);
    e.response = std::string(1, line.front()) + " " + records::ExpandVl2Line(line, definition);
}

void Vl2BinFileCmd(Engine& e, const std::string& command, int direction) {
    e.separator = ';';
    e.response = "Convert Error";
    const std::string value = valueAt(command, kFileValueAt);
    const std::string vl2File = records::GetCsvField(value, 1, ';');
    const std::string recordFile = records::GetCsvField(value, 2, ';');
    const records::Options options = recordOptions(e.config);
    const int r = direction == 0 ? records::Vl2FileToBin(vl2File, recordFile, options, &e.failures)
                                 : records::BinFileToVl2(recordFile, vl2File, options, &e.failures);
    e.response = e.failures.appendedTo(r == 0 ? "OK" : "Convert Error");
}

}  // namespace engine
