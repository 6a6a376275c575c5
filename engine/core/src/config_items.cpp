/*
 * Reads, changes and shows the engine's configuration, which lives in e.config and is stored in
 * the ini file named by e.config.ini_file. SetConfig and ViewConfig load that file first;
 * SetConfig then applies its items in memory and saves once at the end. The store functions point
 * ini_file at another file, so later calls work on that store. The address functions write
 * ip_offset or derive other addresses from its fourth part. Splitting a list or an address sets
 * the shared e.separator and leaves it set.
 */
#include "engine/config_items.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include "engine/engine.h"

#include "engine/data_folder.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/write_failures.h"
#include "ini_file.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "records/field_routines.h"
#include "records/text_utils.h"
#include "toolslib/format_now.h"

namespace engine {
namespace {

constexpr const char* kModule = "kq_Base";
constexpr std::int32_t kStoreSelectedLogId = 19000;
constexpr int kDayLayout = 5;
constexpr std::size_t kAddressChars = 15;   // I, D: 16-byte fields
constexpr std::size_t kTextChars = 511;     // A, C, W, and Y with its folder
constexpr std::size_t kCfnLineChars = 256;  // lines of up to 255 characters
constexpr const char* kCfnFileName = "vlethnet.cfn";

// Y names a file inside the data folder, never a path to elsewhere.
bool plainFileName(const std::string& name) {
    // The ".." test looks anywhere in the name, so "a..b.cfg" is refused as well, while "shop.cfg"
    // passes.
    return !name.empty() && name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

// Pads to at least three digits and never cuts: 7 gives "007", 1234 stays "1234".
std::string threeDigits(std::int32_t n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03d", n);
    return buf;
}

// When ini_file is missing it gets the defaults; then the file is read, so
// that changes apply to what is stored and not to what only memory holds.
void loadStoredConfig(Engine& e) {
    const std::string& ini = e.config.ini_file;
    // A result other than 0 means that the file is missing.
    if (fileExists(ini) != 0) {
        setDefaultValues(e);
        writekQIni(e, ini);
    }
    readkQIni(e, ini);
}

// What became of one item: applied, not an item of the form (an unknown
// letter, a lone N), or refused for its value, with the reason.
struct ItemResult {
    // Not set together with a refusal: each of the three helpers below fills at most one of the
    // two fields.
    bool applied = false;
    std::string refusal;  // empty unless refused
};

ItemResult applied() { return {true, {}}; }
ItemResult notAnItem() { return {}; }
ItemResult refused(std::string why) { return {false, std::move(why)}; }

// A number item applies only inside its range; outside it the item is
// refused and the answer names it.
ItemResult setNumber(std::int32_t& field, std::int32_t number, ValueRange range) {
    // The field is untouched on refusal. With a range of 0 to 3 and the number 9, the reason reads
    // "out of range 0..3".
    if (!range.contains(number)) {
        return refused("out of range " + platform::decimal(range.low) + ".." + platform::decimal(range.high));
    }
    field = number;
    return applied();
}

// The item must not be empty, because its first character is read as the letter; SetConfig skips
// empty ones. "R63" splits into the letter R, the text "63" and the number 63, and each case uses
// either the text or the number.
ItemResult applyItem(Engine& e, int form, const std::string& item) {
    EngineConfig& c = e.config;
    const char letter = item[0];
    const std::string value = item.substr(1);
    const std::int32_t number = platform::atoi32(value);
    if (form == kDmsForm) {
        switch (letter) {
            case 'I': c.dms_ip_address = oneLineValue(value, kAddressChars); return applied();
            case 'M': return setNumber(c.dms_mode, number, kDmsModeRange);
            default: return notAnItem();
        }
    }
    switch (letter) {
        // Changes nothing but counts as applied, as G does, so a list holding just "!" still saves
        // the file and returns the full report.
        case '!': return applied();
        case 'A': c.StoreName = oneLineValue(value, kTextChars); return applied();
        case 'B': return setNumber(c.report, number, kReportTimeoutRange);
        case 'C': c.StoreAddress = oneLineValue(value, kTextChars); return applied();
        case 'D': c.log_udpserver = oneLineValue(value, kAddressChars); return applied();
        case 'G': return applied();
        case 'I': c.ip_offset = oneLineValue(value, kAddressChars); return applied();
        case 'K': return setNumber(c.first_device, number, kFirstDeviceRange);
        // L, O, Q and V have no range check and take whatever number was read.
        case 'L': c.sql_mode = number; return applied();
        case 'M': return setNumber(c.port_mapping, number, kPortMappingRange);
        // The result of setNumber is dropped, so an out-of-range store number adds no refusal
        // line. Beside another applied item, as in "N5;!", an in-range number is in e.config when
        // the file is saved.
        case 'N':
            // Never a valid item on its own, in range or not.
            setNumber(c.StoreNo, number, kStoreNoRange);
            return notAnItem();
        case 'O': c.OemToAnsi_mode = number; return applied();
        case 'Q': c.FunctionMode = number; return applied();
        case 'R': return setNumber(c.device_range, number, kDeviceRangeRange);
        case 'S': return setNumber(c.send, number, kSendTimeoutRange);
        case 'T': return setNumber(c.receive, number, kReceiveTimeoutRange);
        case 'V': c.vx_mode = number; return applied();
        case 'W': c.work_folder = oneLineValue(value, kTextChars); return applied();
        case 'X': {
            // The level is checked as a 32-bit number before it is narrowed to one byte; narrowed
            // first, 257 would become 1 and could pass.
            std::int32_t level = 0;
            const ItemResult r = setNumber(level, number, kLogLevelRange);
            if (r.applied) c.log_level = static_cast<std::uint8_t>(level);
            return r;
        }
        case 'Y': {
            if (!plainFileName(value)) return refused("not a file name inside the data folder");
            std::string path = c.data_folder + "/" + value;
            if (path.size() > kTextChars) path.resize(kTextChars);
            // SetConfig saves to ini_file after the last item, so a list with Y writes the values
            // loaded from the previous file, plus the list's own changes, to the file named here.
            c.ini_file = path;
            return applied();
        }
        default: return notAnItem();
    }
}

std::string configReport(Engine& e) { return configValueLines(e, ConfigLines::SetConfigAnswer); }

// The address's first three parts, each with its ".", and the fourth as a number.
std::string addressHead(Engine& e, std::int32_t& last) {
    // An address "a.b.c.20" gives the head "a.b.c." and 20 in last.
    const std::string& ip = e.config.ip_offset;
    std::string head;
    // The separator stays "." after the call, so code that splits on ";" later has to set it
    // again.
    e.separator = '.';
    for (int i = 1; i <= 3; ++i) head += records::GetCsvField(ip, i, e.separator) + ".";
    last = platform::atoi32(records::GetCsvField(ip, 4, e.separator));
    return head;
}

}  // namespace

// Items apply from left to right, so of two with the same letter the later accepted one wins. A
// refused item does not stop the others: what was accepted is saved, and the refusals follow the
// report in the answer.
std::string SetConfig(Engine& e, int form, const std::string& items) {
    loadStoredConfig(e);
    bool valid = false;
    std::string refusals;  // one line each
    std::string logged;    // the same on one line
    e.separator = ';';
    const int count = records::CountCsvFields(items, e.separator);
    for (int i = 1; i <= count; ++i) {
        const std::string item = records::GetCsvField(items, i, e.separator);
        // Doubled or trailing ";" give empty fields, which are skipped; applyItem could not take
        // them.
        if (item.empty()) continue;
        const ItemResult r = applyItem(e, form, item);
        if (r.applied) valid = true;
        // An item with an unknown letter carries no reason, so it adds no line here and counts
        // only when nothing else was applied.
        if (r.refusal.empty()) continue;
        const std::string text = "Refused item " + records::OneLineText(item, std::string::npos) + ": " + r.refusal;
        refusals += text + "\n";
        logged += (logged.empty() ? "" : "; ") + text;
    }
    // A list that changed nothing, or dropped an item it was given, did not
    // do what it was asked: the last error says so, and the answer names
    // every refused item.
    if (!valid || !refusals.empty()) {
        // With no refusal to log, the whole item list is logged instead, on one line.
        reportErrorText(e, kErrUnknownCommand, kModule,
                        logged.empty() ? records::OneLineText(items, std::string::npos) : logged);
    }
    // Leaves before either write, so a list that applied nothing does not save the file.
    if (!valid) return refusals.empty() ? "Unknown command" : refusals;
    const EngineConfig& c = e.config;
    if (form == kDmsForm) {
        std::string r = "IpAddress   [I] : " + c.dms_ip_address + "\n";
        r += "DevRange    [M] : " + platform::decimal(c.dms_mode) + "\n";
        // Written before appendedTo runs, so that a failure of this very write can still reach the
        // answer. The normal form below keeps the same order.
        writeDmskQIni(e, c.ini_file);
        return e.failures.appendedTo(r + refusals);
    }
    std::string r = configReport(e);
    writekQIni(e, c.ini_file);
    return e.failures.appendedTo(r + refusals);
}

// Mode 2 gives the two DMS values, any other mode the general ones, each behind the letter
// applyItem uses for it. Because the stored file is loaded first, a mere view creates a missing
// ini file.
std::string ViewConfig(Engine& e, int mode) {
    loadStoredConfig(e);
    const EngineConfig& c = e.config;
    using platform::decimal;
    if (mode == 2) return "I" + c.dms_ip_address + ";M" + decimal(c.dms_mode) + "\n";
    return "I" + c.ip_offset + ";R" + decimal(c.device_range) + ";K" + decimal(c.first_device) + ";M" +
           decimal(c.port_mapping) + ";B" + decimal(c.report) + ";T" + decimal(c.receive) + ";S" + decimal(c.send) +
           ";X" + decimal(c.log_level) + ";V" + decimal(c.vx_mode) + ";O" + decimal(c.OemToAnsi_mode) + ";L" +
           decimal(c.sql_mode) + ";A" + c.StoreName + ";C" + c.StoreAddress + ";D" + c.log_udpserver + "\n";
}

std::string ViewOtherConfig(Engine& e, const std::string& path) {
    // A folder is no configuration file: reading it would show the defaults
    // as if they were its content.
    if (!platform::isRegularFile(path)) return "Configuration file not found";
    // readkQIni fills e.config and configText prints from it, so the active configuration is set
    // aside and put back after the text is built. Without this, viewing a file would make its
    // values the active ones.
    const EngineConfig kept = e.config;
    readkQIni(e, path);
    std::string text = configText(e, 0);
    e.config = kept;
    return text;
}

// A given address wins: the defaults plus that address are used, and path is neither read nor
// written. Otherwise a missing file is created from the defaults, and an existing one is read.
void LoadConfig(Engine& e, const std::string& path, const std::string& ipAddress) {
    if (!ipAddress.empty()) {
        setDefaultValues(e);
        e.config.ip_offset = oneLineValue(ipAddress, kAddressChars);
    } else if (fileExists(path) != 0) {
        setDefaultValues(e);
        writekQIni(e, path);
    } else {
        readkQIni(e, path);
    }
}

// Turns option lines such as "-R40" into one item list for SetConfig's normal form. It applies
// nothing itself and leaves answer unchanged when it returns -1.
int ReadCfnFile(std::string& answer) {
    auto file = platform::File::open(platform::joinPath(currentFolder(), kCfnFileName), "r+");
    if (!file.isOpen()) return -1;
    std::string ip;
    // These values stand for options the file has no line for; a repeated option line replaces the
    // earlier value.
    std::int32_t m = 0, r = 63, b = 100, x = 1;
    while (auto line = file.gets(kCfnLineChars)) {
        const std::string& l = *line;
        // A line needs at least a dash and a letter, which also keeps substr(2) within bounds.
        if (l.size() < 2 || l[0] != '-') continue;
        const std::string_view rest = std::string_view(l).substr(2);
        switch (l[1]) {
            // The substr lengths limit how many characters count: five for B, two for M and R, one
            // for X. "-R127" is therefore read as 12.
            case 'B': b = platform::atoi32(rest.substr(0, 5)); break;
            case 'M': m = platform::atoi32(rest.substr(0, 2)); break;
            case 'R': r = platform::atoi32(rest.substr(0, 2)); break;
            case 'X': x = platform::atoi32(rest.substr(0, 1)); break;
            case 'I': {
                // Only a real line end is dropped: a last line without one
                // keeps its last character.
                ip = std::string(rest);
                while (!ip.empty() && (ip.back() == '\n' || ip.back() == '\r')) ip.pop_back();
                // The address becomes the I item of an item list: a ";" in
                // it would let the file set items it has no line for.
                ip = ip.substr(0, ip.find(';'));
                break;
            }
            default: break;
        }
    }
    file.close();
    using platform::decimal;
    // T30 and S15 are fixed, as no option line sets them. With "-R40" and "-X2" as the only such
    // lines, the list ends in "M0;R40;B100;T30;S15;X2".
    answer = "I" + ip + ";M" + decimal(m) + ";R" + decimal(r) + ";B" + decimal(b) + ";T30;S15;X" + decimal(x);
    return 0;
}

std::string oneLineValue(std::string_view value, std::size_t maxChars) { return records::OneLineText(value, maxChars); }

// Store 7 is kept in "Store007.cfg" in the data folder.
std::string StoreFilePath(Engine& e, std::int32_t n) {
    return e.config.data_folder + "/Store" + threeDigits(n) + ".cfg";
}

// Returns the ini file in use after the call, whether or not the selection changed, so the result
// alone does not tell success.
std::string SelectStoreFile(Engine& e, const std::string& text) {
    const std::int32_t n = platform::atoi32(text);
    if (!kStoreNoRange.contains(n)) return e.config.ini_file;
    const std::string path = StoreFilePath(e, n);
    if (platform::isRegularFile(path)) {
        // File and store number change together, and only for a store file that exists. The new
        // file's values are not read here; the other settings in e.config are still the previous
        // ones until the next load.
        e.config.ini_file = path;
        e.config.StoreNo = n;
        writeLog(e, kStoreSelectedLogId, "kq_base", path);
    }
    return e.config.ini_file;
}

std::string NewStoreFile(Engine& e, std::int32_t n) {
    if (!kStoreNoRange.contains(n)) return "-1";
    const std::string path = StoreFilePath(e, n);
    // Set before the existence check, so an existing store answers "-1" but is the one in use
    // afterwards.
    e.config.ini_file = path;
    if (fileExists(path) == 0) return "-1";
    // Defaults go in first and the store's own name, address and number on top, so that the file
    // is written with these.
    setDefaultValues(e);
    EngineConfig& c = e.config;
    c.StoreName = "New Store";
    c.StoreAddress = "New Street 10, 90000 New City";
    c.StoreNo = n;
    writekQIni(e, path);
    return path;
}

std::string StoreList(Engine& e) {
    const std::string& folder = e.config.data_folder;
    std::error_code ec;
    // The overload with an error code reports a missing folder as false instead of throwing.
    if (!std::filesystem::is_directory(folder, ec)) return "Unable to open directory";
    std::string list;
    for (const auto& name : platform::listFolder(folder)) {
        std::string upper = name;
        upperCase(upper);
        // The test runs on an upper-case copy, so letter case does not matter. "Store007.cfg"
        // passes because digits stand before the dot; "Store.cfg" and "MyStore.cfg" are left out.
        if (upper.find("STORE") == std::string::npos || upper.find("STORE.CFG") != std::string::npos) continue;
        // Built from the name as listed, not the upper-case copy, which would miss the file where
        // case counts.
        const std::string path = folder + "/" + name;
        if (!platform::isRegularFile(path)) continue;
        TIniFile ini(e, path);
        const std::string storeName = ini.readString("Store", "StoreName", "");
        const std::string address = ini.readString("Store", "StoreAddress", "");
        const std::string number = ini.readString("Store", "StoreNo", "");
        // A store without a name or an address is left out. The number is shown as the file has
        // it, giving entries like "7: Name,Address;".
        if (!storeName.empty() && !address.empty()) list += number + ": " + storeName + "," + address + ";";
    }
    // Drops the last ";"; the test is needed because pop_back on an empty string is undefined.
    if (!list.empty()) list.pop_back();
    return list;
}

std::string ReadIPAddr(Engine& e) {
    fncLog(e, "Fnc:Read IPAddr " + e.config.ip_offset);
    // The stored address is returned, and the one in memory serves only as the fallback when the
    // key is missing.
    return TIniFile(e, e.config.ini_file).readString("general", "ip_offset", e.config.ip_offset);
}

void ChangeIPAddr(Engine& e, const std::string& address) {
    EngineConfig& c = e.config;
    // Memory is updated first and the file is written from it, so both get the same shortened
    // value.
    c.ip_offset = oneLineValue(address, kAddressChars);
    fncLog(e, "Fnc:Change IPAddr " + c.ip_offset);
    TIniFile ini(e, c.ini_file);
    ini.hold();
    ini.writeString("general", "last_update", toolslib::formatNow(kLastUpdateLayout));
    ini.writeString("general", "ip_offset", c.ip_offset);
}

// Stores the address, range and first device that e.config already holds and, unlike ChangeIPAddr,
// changes none of them.
void WritekQNetIPAddr(Engine& e) {
    const EngineConfig& c = e.config;
    fncLog(e, "Fnc:WritekQNetIPAddr " + c.ip_offset);
    TIniFile ini(e, c.ini_file);
    ini.hold();
    ini.writeString("general", "last_update", toolslib::formatNow(kLastUpdateLayout));
    ini.writeString("general", "ip_offset", c.ip_offset);
    ini.writeInteger("general", "device_range", c.device_range);
    ini.writeInteger("general", "first_device", c.first_device);
}

// Writes the range to the file only; e.config.device_range keeps its value until the file is
// loaded again.
void WritekQTcpValues(Engine& e, std::int32_t deviceRange) {
    fncLog(e, "Fnc:WritekQTcpValues");
    TIniFile(e, e.config.ini_file).writeInteger("general", "device_range", deviceRange);
}

// With "a.b.c.20" as the base, device 5 gives "a.b.c.025", the last part padded to three digits.
// The sum has to stay within one address part, as nothing carries into the third.
std::string DeviceIpAddress(Engine& e, std::int32_t n) {
    std::int32_t last = 0;
    const std::string head = addressHead(e, last);
    return head + threeDigits(last + n);
}

// The reverse of DeviceIpAddress: "a.b.c.25" and 5 give back "a.b.c.20", here without padding.
std::string BaseIpAddress(Engine& e, std::int32_t n) {
    std::int32_t last = 0;
    const std::string head = addressHead(e, last);
    return head + platform::decimal(last - n);
}

// True only when the stored date text differs from today's and has just been replaced. A second
// call on the same day finds it equal, writes nothing and returns false; a missing entry counts as
// different.
bool WritePcaSysDate(Engine& e) {
    TIniFile ini(e, e.config.ini_file);
    const std::string today = toolslib::formatNow(kDayLayout);
    if (ini.readString("general", "PcaSysDate", "") == today) return false;
    ini.writeString("general", "PcaSysDate", today);
    return true;
}

}  // namespace engine
