#pragma once
// Opening and closing the engine's connections to the scales, and the
// command handlers "-OPENTCP=", "-CLOSETCP" and "-NETMAP".
#include <string>

namespace engine {

// Runs the open letters of "-OPENTCP=": 0 open; -1 map unreadable; -3 work
// folder missing; else the TCP layer's code as an unsigned byte.
int OpenTcp(const std::string& items);
void CloseTcp();

// The frame of a file send and the telegram runner: the configuration file
// (or the address, when given) in place of the open letters. 0 open; -1 map
// unreadable; else the TCP layer's code.
int OpenEthnet(const std::string& path, const std::string& ipAddress);
int OpenEthernet(const std::string& path, const std::string& ipAddress);
int CloseEthnet();

// The net map as CSV lines (mode 0).
std::string NetMapCsvText();

// Dispatcher handlers.
void OpenTcpCmd(const std::string& command, int mode);
void CloseTcpCmd(const std::string& command, int mode);
void NetMapCsv(const std::string& command, int mode);

}  // namespace engine
