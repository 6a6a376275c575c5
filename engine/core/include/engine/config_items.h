#pragma once
// The engine configuration as one line of items (ConfigItemList), the
// store files "Store%03d.cfg", the older option file vlethnet.cfn, the host
// address helpers and the day stamp PcaSysDate.
//
// ConfigItemList: items separated by ";", each a key letter and its value,
// e.g. "I192.168.1.50;R10". The engine's own list, in this order:
//   I ip_offset; R device_range; K first_device; M port_mapping; B report;
//   T receive; S send; X log_level; V vx_mode; O OemToAnsi_mode; L sql_mode;
//   A StoreName; C StoreAddress; D log_udpserver
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

struct Engine;

enum ConfigForm : int { kConfigForm = 0, kDmsForm = 1 };

// Applies the items to the stored configuration and writes ini_file; the
// answer is the report of the new values (followed by the lines of the
// files that could not be written), or "Unknown command" when no item was
// valid (then nothing is written). A number item outside its range
// (engine_config.h) is refused like an unknown item.
std::string SetConfig(Engine& e, int form, const std::string& items);
// mode 1: the ConfigItemList; mode 2: "I<dms_ip_address>;M<dms_mode>".
std::string ViewConfig(Engine& e, int mode);
// The configuration report of another file, EngineConfig left as it was;
// "Configuration file not found" when the path does not exist.
std::string ViewOtherConfig(Engine& e, const std::string& path);
// EngineConfig for a connection: defaults with the address when one is
// given, else the file at path (written with the defaults when missing).
void LoadConfig(Engine& e, const std::string& path, const std::string& ipAddress);
// 0 and the item list of vlethnet.cfn in the current folder; -1 when the
// file cannot be opened.
int ReadCfnFile(std::string& answer);

// The path of store n (1..999) in the data folder.
std::string StoreFilePath(Engine& e, std::int32_t n);
// Makes the store file of the number in `text` current when the number is
// a store number and the file exists; returns ini_file either way.
std::string SelectStoreFile(Engine& e, const std::string& text);
// Creates store file n (1..999) with default values and makes it current;
// "-1" when it exists already or n is no store number.
std::string NewStoreFile(Engine& e, std::int32_t n);
// "No: Name,Address;..." of every store file with a name and an address.
std::string StoreList(Engine& e);

std::string ReadIPAddr(Engine& e);
void ChangeIPAddr(Engine& e, const std::string& address);
void WritekQNetIPAddr(Engine& e);
void WritekQTcpValues(Engine& e, std::int32_t deviceRange);

// Device n's address: ip_offset's last part plus n, printed "%03d"
// ("192.168.100.10", 5 -> "192.168.100.015").
std::string DeviceIpAddress(Engine& e, std::int32_t n);
// The base address for device n: the last part minus n, printed "%d".
std::string BaseIpAddress(Engine& e, std::int32_t n);
// True when PcaSysDate in ini_file was not today and has been written.
bool WritePcaSysDate(Engine& e);

// A value that goes into a file or a log line as one line: CR, LF and the
// other control characters dropped, cut to maxChars.
std::string oneLineValue(std::string_view value, std::size_t maxChars);

}  // namespace engine
