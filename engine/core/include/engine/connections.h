#pragma once
// Opening and closing the engine's connections to the scales, and the
// command handlers "-OPENTCP=", "-CLOSETCP", "-NETMAP" and "-VNETMAP".
#include <array>
#include <string>

#include "engine/net_map.h"

namespace engine {

struct Engine;

// Runs the open letters of "-OPENTCP=": 0 open; -1 map unreadable; -3 work
// folder missing; else the TCP layer's code as an unsigned byte.
int OpenTcp(Engine& e, const std::string& items);
void CloseTcp(Engine& e);

// The frame of a file send and the telegram runner: the configuration file
// (or the address, when given) in place of the open letters. 0 open; -1 map
// unreadable; else the TCP layer's code.
int OpenEthnet(Engine& e, const std::string& path, const std::string& ipAddress);
int OpenEthernet(Engine& e, const std::string& path, const std::string& ipAddress);
int CloseEthnet(Engine& e);

// The net map as CSV lines (mode 0), after refreshing the devices' status.
std::string NetMapCsvText(Engine& e);
// The CSV lines of a copy of the map, places 1 to 63.
std::string NetMapCsvOf(const std::array<NetMapEntry, kMaxNodes + 1>& map);
// "[CASH" or "[USER", then "+LBM", "+PP", "+PP2" by the flags, and "]".
std::string DeviceTypeText(const NetMapEntry& entry);
// The program number up to its first zero, at most its 11 characters.
std::string ProgNoText(const NetMapEntry& entry);

// Dispatcher handlers.
void OpenTcpCmd(Engine& e, const std::string& command, int mode);
void CloseTcpCmd(Engine& e, const std::string& command, int mode);
// Mode 1 ("-VNETMAP") also writes and shows the map where the windows
// library is at hand (ShowMapFile).
void NetMapCsv(Engine& e, const std::string& command, int mode);

}  // namespace engine
