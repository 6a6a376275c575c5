#pragma once
// Network diagnostics around the socket connection of the line opening: a
// ping before each connection attempt and a route trace after a refusal.
// They run the system's ping and traceroute programs with an argument
// vector (never a shell), keep the output in a diagnostic file and copy it
// into the trace, line by line (at most 80 characters a piece, level 5).
//
//   file          QTR_INIT folder (or the current one), "ping.log" or
//                 "tracert.log" for device number 0, else "ping.<n>" and
//                 "tracert.<n>"; written anew each time
//   ping          ping -c 2 -s <size> <host>
//   route trace   traceroute -m <hops> -w <seconds> <host>
//
// The host must be an address or a host name (letters, digits, ".", "-",
// ":") and must not start with "-"; any other text is not run, only traced.
// A program that is not installed leaves a trace line and no file. The
// programs are looked for in the system's program folders only, never by
// the caller's PATH. Diagnostics never fail the opening.
#include <string>

#include "ovrix_link/port.h"

namespace ovrix::link {

// True for a text that may be handed to the programs as a host.
bool hostTextAllowed(const std::string& host);
// The diagnostic file of a kind ("ping", "tracert") for the run.
std::string diagnosticFile(Run& run, const std::string& kind);
// The full path of a system program, empty when it is not installed.
std::string systemProgram(const std::string& name);

class SystemDiagnostics : public NetDiagnostics {
public:
    explicit SystemDiagnostics(Run& run) : m_run(run) {}
    // net_ping and net_tracert of the Part: 0 always.
    void net_ping(const std::string& host, int packetSize) override;
    void net_tracert(const std::string& host, int hops, int waitMs) override;

private:
    void runInto(const std::string& kind, std::vector<std::string> argv, const std::string& host);
    Run& m_run;
};

}  // namespace ovrix::link
