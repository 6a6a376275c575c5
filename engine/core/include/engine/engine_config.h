#pragma once
// EngineConfig: the engine's one configuration and state record, shared by
// every command of the process. Field names are those of the configuration
// file and the configuration letters.
#include <cstdint>
#include <string>

#include "records/options.h"

namespace engine {

struct Engine;

struct EngineConfig {
    std::int32_t last_error = 0;    // last engine error code 70000..70009
    std::string ip_offset;          // base IP address of the scale network
    std::string dms_ip_address;     // DMS server address (stored and shown only)
    std::uint8_t log_level = 0;     // 0..5
    std::int32_t report = 0;        // report time-out, seconds (limit of timer 2)
    std::int32_t receive = 0;       // shown and logged only
    std::int32_t send = 0;          // shown and logged only
    std::int32_t device_range = 0;  // highest device number in use, 1..63
    std::int32_t port_mapping = 0;  // 0 one address per scale, 1 one port per scale
    std::int32_t vx_mode = 0;
    std::int32_t sql_mode = 0;  // 0: SQL texts in double quotes, else single
    std::int32_t OemToAnsi_mode = 0;
    std::int32_t FunctionMode = 0;
    std::int32_t RequestedFunctionMode = 0;
    std::int32_t tcp_result = 0;  // 0: the TCP layer is open
    std::string log_file;
    std::string journal_log_file;
    std::string log_udpserver;  // trace viewer address
    std::string work_folder;
    std::string data_folder;
    std::string ini_file;
    std::string StoreName;
    std::string StoreAddress;
    std::int32_t StoreNo = 0;
    std::int32_t kelso_mode = 0;
    std::int32_t country_variant = 0;
    std::int32_t first_device = 0;
    std::int32_t dms_mode = 0;
};

// The record formats' settings as the configuration holds them now.
records::Options recordOptions(const EngineConfig& c);

// The engine's version text, also the value of every kQVela.def entry.
inline constexpr const char* kVersionText = "V112R000 2015.10.03 Win32 Bit";
inline constexpr const char* kIniFileName = "kQVela.ini";
// The FormatNow layout of last_update: weekday and month names.
inline constexpr int kLastUpdateLayout = 7;

// The ranges of the configuration values, as the configuration window names
// them. A value outside its range is refused wherever it comes from: an
// item of "-SETCONFIG=" is not applied, and a value read from the
// configuration file gives way to the built-in default.
struct ValueRange {
    std::int32_t low;
    std::int32_t high;
    constexpr bool contains(std::int32_t v) const { return v >= low && v <= high; }
};
inline constexpr ValueRange kDeviceRangeRange{1, 63};
inline constexpr ValueRange kFirstDeviceRange{1, 63};
inline constexpr ValueRange kPortMappingRange{0, 1};
inline constexpr ValueRange kReportTimeoutRange{100, 1000};
inline constexpr ValueRange kReceiveTimeoutRange{10, 100};
inline constexpr ValueRange kSendTimeoutRange{10, 100};
inline constexpr ValueRange kLogLevelRange{0, 5};
inline constexpr ValueRange kDmsModeRange{0, 1};
// Store files are "Store%03d.cfg": three digits, and store 0 is kQVela.ini.
inline constexpr ValueRange kStoreNoRange{1, 999};

// Puts the built-in defaults into config() (the paths, store fields,
// RequestedFunctionMode, tcp_result, country_variant and last_error stay).
void setDefaultValues(Engine& e);
// Reads kQVela.ini (or a store file) into config(): 0, or -1 when the file
// does not exist (config() unchanged). Values outside their ranges give way
// to the defaults.
int readkQIni(Engine& e, const std::string& path);
// Writes every configuration key from config() in the file's fixed order,
// all of them in one rewrite; 0, or -1 when the file could not be written
// (it keeps its old bytes, and the failure is reported).
int writekQIni(Engine& e, const std::string& path);
// Writes only IpAddress and Mode of section DmsServer; 0 or -1 as writekQIni.
int writeDmskQIni(Engine& e, const std::string& path);
// Mode of section DmsServer of the configuration file in use (default 0,
// also for a value other than 0 and 1).
std::int32_t getDmsMode(Engine& e);
// Writes Mode of section DmsServer of the configuration file in use; 0 or -1
// as writekQIni.
int setDmsMode(Engine& e, std::int32_t mode);
// 4 when the file exists; otherwise defaults written there and -1.
int createDefaultIni(Engine& e, const std::string& path);
// Keeps device_range within 1..63 (63 otherwise, also written to the file).
void clampDeviceRange(Engine& e);
// The configuration report; mode 1 adds the first-start lines.
std::string configText(Engine& e, int mode);

// The value lines of the configuration: as the configuration report shows
// them, or as the answer of the configuration items (address labelled
// "IpAddress", with the OemToAnsi line).
enum class ConfigLines { Report, SetConfigAnswer };
std::string configValueLines(Engine& e, ConfigLines form);

}  // namespace engine
