#pragma once
// The report channel: every report line also leaves as one UDP datagram to
// port 1781 of the trace viewer address (log_udpserver). The payload is the
// line's characters exactly, without a terminating zero or any header.
#include <string>

namespace engine {

struct Engine;

inline constexpr unsigned short kTracePort = 1781;

// Creates the report socket and sets the destination. Reopening closes the
// socket of the previous open (one socket per open would leak a handle per
// command). When no socket can be created the host process ends with exit
// code 2, as the engine always did.
void OpenReportChannel(Engine& e, const std::string& address);

// Sends one report line as a datagram; nothing before the first open.
void SendTraceDatagram(Engine& e, const std::string& text);

// reportLine: the callback first, then the datagram.
void ReportLine(Engine& e, const std::string& text);

}  // namespace engine
