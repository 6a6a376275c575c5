/*
 * Moves the engine's settings between memory and the INI file and prints them as text. The shared
 * state is e.config: setDefaultValues fills it from kDefaults, readkQIni fills it from a file with
 * kDefaults as the fallback, and writekQIni saves it. createDefaultIni chains defaults and save
 * when the file is missing. getDmsMode and setDmsMode work directly on the file at config.ini_file
 * and leave the settings in memory alone.
 */
#include "engine/engine_config.h"

#include "engine/config_items.h"
#include "engine/data_folder.h"
#include "engine/engine.h"
#include "engine/engine_log.h"
#include "ini_file.h"
#include "platform/numconv.h"
#include "toolslib/format_now.h"

namespace engine {
namespace {

// The built-in configuration: what a first start writes, what "-OPENTCP="
// starts from, and what a key missing from the file (or outside its range)
// reads as.
struct Defaults {
    const char* ipOffset;
    std::int32_t deviceRange;
    std::int32_t firstDevice;
    std::int32_t portMapping;
    std::int32_t report;
    std::int32_t send;
    std::int32_t receive;
    std::int32_t vxMode;
    std::int32_t sqlMode;
    std::int32_t oemToAnsi;
    // Held as a 32-bit number so that checkedInteger can take it; it is narrowed to 8 bits when
    // stored in the configuration.
    std::int32_t logLevel;
    const char* logUdpServer;
    const char* dmsIpAddress;
    std::int32_t dmsMode;
};

constexpr Defaults kDefaults{
    .ipOffset = "192.168.100.10",
    .deviceRange = 63,
    .firstDevice = 1,
    .portMapping = 0,
    .report = 100,
    .send = 10,
    .receive = 25,
    .vxMode = 0,
    .sqlMode = 0,
    .oemToAnsi = 0,
    .logLevel = 1,
    .logUdpServer = "127.0.0.1",
    .dmsIpAddress = "127.0.0.1",
    .dmsMode = 0,
};

constexpr const char* kModule = "kq_Base";
constexpr std::int32_t kFileWrittenLogId = 19001;
// Address fields hold 15 characters (16-byte buffers with the terminator).
constexpr std::size_t kAddressChars = 15;

// Only the length is limited, not the form: a text of 20 characters keeps its first 15, and a
// shorter one passes unchanged.
std::string address(std::string text) {
    if (text.size() > kAddressChars) text.resize(kAddressChars);
    return text;
}

std::string line(char c, std::size_t n) { return std::string(n, c) + "\n"; }

// A number of the file, or the default when it lies outside its range.
std::int32_t checkedInteger(TIniFile& ini, const char* section, const char* key, std::int32_t defaultValue,
                            ValueRange range) {
    const std::int32_t value = ini.readInteger(section, key, defaultValue);
    // An out-of-range number gives the default, not the nearest bound. The file keeps its number
    // until a later write replaces it.
    return range.contains(value) ? value : defaultValue;
}

}  // namespace

// Returns a copy of the settings, so a later change in the configuration does not reach options
// that were already handed out.
records::Options recordOptions(const EngineConfig& c) {
    records::Options o;
    o.vxMode = c.vx_mode;
    o.oemToAnsi = c.OemToAnsi_mode;
    // sql_mode 0 writes text literals in double quotes, any other value in
    // single ones.
    o.sqlQuote = c.sql_mode == 0 ? '"' : '\'';
    o.countryVariant = c.country_variant;
    return o;
}

// Fields not assigned here, such as StoreName, log_file and ini_file, keep their values.
void setDefaultValues(Engine& e) {
    EngineConfig& c = e.config;
    const Defaults& d = kDefaults;
    c.ip_offset = d.ipOffset;
    c.device_range = d.deviceRange;
    c.port_mapping = d.portMapping;
    c.first_device = d.firstDevice;
    c.report = d.report;
    c.send = d.send;
    c.receive = d.receive;
    c.vx_mode = d.vxMode;
    c.sql_mode = d.sqlMode;
    c.OemToAnsi_mode = d.oemToAnsi;
    c.log_level = static_cast<std::uint8_t>(d.logLevel);
    c.log_udpserver = d.logUdpServer;
    // FunctionMode, kelso_mode and work_folder have no entry in Defaults because readkQIni and
    // writekQIni do not touch them; they live in memory only.
    c.FunctionMode = 0;
    c.kelso_mode = 0;
    c.work_folder.clear();
    c.dms_ip_address = d.dmsIpAddress;
    c.dms_mode = d.dmsMode;
    fncLog(e, "Fnc:SetDefaultValues");
}

// Returns 0 once the file was read, even if single values fell back to their defaults, and -1 when
// the file is missing, in which case the configuration stays as it was.
int readkQIni(Engine& e, const std::string& path) {
    int result = -1;
    // An answer of 0 means the file is there, so this test is not inverted; createDefaultIni
    // relies on the same meaning.
    if (fileExists(path) == 0) {
        EngineConfig& c = e.config;
        TIniFile ini(e, path);
        const Defaults& d = kDefaults;
        c.ip_offset = address(ini.readString("general", "ip_offset", d.ipOffset));
        c.device_range = checkedInteger(ini, "general", "device_range", d.deviceRange, kDeviceRangeRange);
        c.first_device = checkedInteger(ini, "general", "first_device", d.firstDevice, kFirstDeviceRange);
        c.port_mapping = checkedInteger(ini, "general", "port_mapping", d.portMapping, kPortMappingRange);
        // The three modes are taken without a range check. For sql_mode any number works, since
        // recordOptions only tells 0 from the rest.
        c.vx_mode = ini.readInteger("general", "vx_mode", d.vxMode);
        c.sql_mode = ini.readInteger("general", "sql_mode", d.sqlMode);
        c.OemToAnsi_mode = ini.readInteger("general", "OemToAnsi_mode", d.oemToAnsi);
        c.report = checkedInteger(ini, "timing", "report", d.report, kReportTimeoutRange);
        c.receive = checkedInteger(ini, "timing", "receive", d.receive, kReceiveTimeoutRange);
        c.send = checkedInteger(ini, "timing", "send", d.send, kSendTimeoutRange);
        // The range is checked before the number is narrowed to 8 bits. Narrowed first, 260 would
        // turn into 4, which is the level at which fncLog starts to write.
        c.log_level = static_cast<std::uint8_t>(checkedInteger(ini, "debug", "log_level", d.logLevel, kLogLevelRange));
        c.log_udpserver = address(ini.readString("debug", "log_udpserver", d.logUdpServer));
        c.StoreName = ini.readString("Store", "StoreName", "");
        c.StoreAddress = ini.readString("Store", "StoreAddress", "");
        c.dms_ip_address = address(ini.readString("DmsServer", "IpAddress", d.dmsIpAddress));
        c.dms_mode = checkedInteger(ini, "DmsServer", "Mode", d.dmsMode, kDmsModeRange);
        result = 0;
    }
    // Comes after the read, so the log level just loaded decides whether this entry is written.
    fncLog(e, "Fnc:ReadkQIni " + platform::decimal(result));
    return result;
}

// Saves the settings in memory and returns 0 or -1 according to the commit.
int writekQIni(Engine& e, const std::string& path) {
    // Logged before anything is written, so the entry marks the attempt; the return value tells
    // how it ended.
    writeLog(e, kFileWrittenLogId, kModule, path);
    const EngineConfig& c = e.config;
    TIniFile ini(e, path);
    // The writes from here on are judged once, by the result of commit(), instead of one by one.
    ini.hold();
    ini.writeString("general", "last_update", toolslib::formatNow(kLastUpdateLayout));
    ini.writeString("general", "ip_offset", c.ip_offset);
    ini.writeInteger("general", "device_range", c.device_range);
    ini.writeInteger("general", "first_device", c.first_device);
    ini.writeInteger("general", "port_mapping", c.port_mapping);
    ini.writeInteger("general", "vx_mode", c.vx_mode);
    // sql_mode is never written: an L item lasts until the file is read again.
    ini.writeInteger("general", "OemToAnsi_mode", c.OemToAnsi_mode);
    ini.writeInteger("timing", "report", c.report);
    ini.writeInteger("timing", "receive", c.receive);
    ini.writeInteger("timing", "send", c.send);
    ini.writeInteger("debug", "log_level", c.log_level);
    ini.writeString("debug", "log_file", c.log_file);
    ini.writeString("debug", "log_udpserver", c.log_udpserver);
    // The store keys are written only when both name and address are set. With either one empty,
    // this function leaves the section alone.
    if (!c.StoreName.empty() && !c.StoreAddress.empty()) {
        ini.writeString("Store", "StoreName", c.StoreName);
        ini.writeString("Store", "StoreAddress", c.StoreAddress);
        ini.writeInteger("Store", "StoreNo", c.StoreNo);
    }
    ini.writeString("DmsServer", "IpAddress", c.dms_ip_address);
    ini.writeInteger("DmsServer", "Mode", c.dms_mode);
    const int written = ini.commit() == 0 ? 0 : -1;
    fncLog(e, "Fnc:WritekQIni");
    return written;
}

// Saves only the DmsServer values from memory, so unsaved changes to other settings do not reach
// the file. The caller sets dms_ip_address and dms_mode first.
int writeDmskQIni(Engine& e, const std::string& path) {
    writeLog(e, kFileWrittenLogId, kModule, path);
    const EngineConfig& c = e.config;
    TIniFile ini(e, path);
    ini.hold();
    ini.writeString("DmsServer", "IpAddress", c.dms_ip_address);
    ini.writeInteger("DmsServer", "Mode", c.dms_mode);
    const int written = ini.commit() == 0 ? 0 : -1;
    fncLog(e, "Fnc:WriteDmskQIni");
    return written;
}

// Asks the file anew on each call and does not update config.dms_mode. The fallback is a 0 of its
// own, which has to follow kDefaults.dmsMode if that changes.
std::int32_t getDmsMode(Engine& e) {
    TIniFile ini(e, e.config.ini_file);
    return checkedInteger(ini, "DmsServer", "Mode", 0, kDmsModeRange);
}

// Changes the file only: config.dms_mode keeps its value until readkQIni loads the new one, and a
// writekQIni before that puts the old mode back.
int setDmsMode(Engine& e, std::int32_t mode) {
    TIniFile ini(e, e.config.ini_file);
    ini.writeInteger("DmsServer", "Mode", mode);
    return ini.writeError() == 0 ? 0 : -1;
}

// Returns 4 when the file exists and nothing was touched. Otherwise it returns -1, whatever
// writekQIni answered, and the configuration in memory now holds the defaults.
int createDefaultIni(Engine& e, const std::string& path) {
    if (fileExists(path) == 0) return 4;
    // Has to come first, because writekQIni takes its values from memory.
    setDefaultValues(e);
    writekQIni(e, path);
    return -1;
}

// Values from 1 to 63 cause no write. Anything else becomes 63, on the low side too: both 0 and 64
// end as 63.
void clampDeviceRange(Engine& e) {
    EngineConfig& c = e.config;
    if (c.device_range >= 1 && c.device_range <= 63) return;
    c.device_range = 63;
    // The network-address write: the file then agrees with memory again.
    WritekQNetIPAddr(e);
}

// Labels are padded by hand to 12 characters so that the bracketed item letters line up. The two
// forms differ in the first label and in the OemToAnsi line, which only the SetConfig answer has.
std::string configValueLines(Engine& e, ConfigLines form) {
    const EngineConfig& c = e.config;
    const bool items = form == ConfigLines::SetConfigAnswer;
    std::string t = (items ? "IpAddress   [I] : " : "IpOffset    [I] : ") + c.ip_offset + "\n";
    t += "DevRange    [R] : " + platform::decimal(c.device_range) + "\n";
    t += "FirstDevice [K] : " + platform::decimal(c.first_device) + "\n";
    t += "PortMapping [M] : " + platform::decimal(c.port_mapping) + "\n";
    t += "RepTimeout  [B] : " + platform::decimal(c.report) + "\n";
    t += "RxTimeout   [T] : " + platform::decimal(c.receive) + "\n";
    t += "TxTimeout   [S] : " + platform::decimal(c.send) + "\n";
    t += "LogLevel    [X] : " + platform::decimal(c.log_level) + "\n";
    t += "VxMode      [V] : " + platform::decimal(c.vx_mode) + "\n";
    if (items) t += "OemToAnsi   [E] : " + platform::decimal(c.OemToAnsi_mode) + "\n";
    t += "LogFileName [F] : " + c.log_file + "\n";
    t += "LogUdpSrv   [D] : " + c.log_udpserver + "\n";
    return t;
}

// Mode 1 adds the notice about standard values and the syntax help; other modes give the heading
// and the values. It only builds text, so setting the defaults is up to the caller.
std::string configText(Engine& e, int mode) {
    const std::string dashes = line('-', 53);
    std::string t = dashes;
    if (mode == 1) t += "- Configuration file is setting to standard values   \n";
    t += "- Filename : kQVela.ini\n";
    t += dashes;
    t += configValueLines(e, ConfigLines::Report);
    if (mode == 1) {
        t += dashes;
        t += "[-CONFIG=I<IP-Offset>;R<DevRange>;K<FirstDevic>;\n";
        t += "  M<PortMapping>;B<RepTimeout>;T<RxTimeout>;S<TxTimeout>;\n";
        t += "  X<LogLevel>;V<VxMode>;D<LogUdpServer>;\n";
        t += "]\n";
        t += "---------- config string -----------------------------\n";
        t += "- config command string in [...] see obove !\n";
        t += "- each value is optional if not changed standard is using\n";
        t += "\n";
        t += "---------- run config gui ----------------------------\n";
        t += "- runconfig Velakq -RUNCONFIG\n";
        t += line('-', 54);
    }
    return t;
}

}  // namespace engine
