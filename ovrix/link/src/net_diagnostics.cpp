/*
 * Runs ping and traceroute against a peer and keeps what they print. The public calls only build
 * an argument list; the shared path behind them checks the host text, finds the program, runs it
 * with a time limit, stores the output in a diagnostic file and copies that file into the trace at
 * level 5. Nothing is returned to the caller: a refusal or failure shows only as a trace line.
 */
#include "ovrix_link/net_diagnostics.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ovrix_run/settings.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace ovrix::link {
namespace {

constexpr std::uint32_t kProgramMs = 60'000;
constexpr std::size_t kTracePiece = 80;
constexpr const char* kProgramFolders[] = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};

}  // namespace

// A leading '-' is refused so that the program cannot read the host as an option; ':' is let
// through for IPv6 addresses. The cast keeps negative char values out of isalnum, where they would
// be undefined.
bool hostTextAllowed(const std::string& host) {
    if (host.empty() || host[0] == '-') return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
    });
}

// Kind "ping" gives "ping.log" for device 0 and "ping.3" for device 3. Without a folder in
// QTR_INIT the name is relative to the working directory.
std::string diagnosticFile(Run& run, const std::string& kind) {
    const std::uint16_t device = run.conf.deviceNumber;
    const std::string name = device == 0 ? kind + ".log" : strf("%s.%hu", kind.c_str(), device);
    const std::optional<std::string> folder = qtr_getenv(run, "QTR_INIT");
    return folder && !folder->empty() ? platform::joinPath(*folder, name) : name;
}

// PATH is not consulted. The first listed folder with a regular file that others may execute wins;
// an empty string means none has it.
std::string systemProgram(const std::string& name) {
    for (const char* folder : kProgramFolders) {
        const std::filesystem::path p = std::filesystem::path(folder) / name;
        std::error_code e;
        const auto status = std::filesystem::status(p, e);
        if (!e && std::filesystem::is_regular_file(status) &&
            (status.permissions() & std::filesystem::perms::others_exec) != std::filesystem::perms::none)
            return p.string();
    }
    return {};
}

void SystemDiagnostics::runInto(const std::string& kind, std::vector<std::string> argv, const std::string& host) {
    if (!hostTextAllowed(host)) {
        log_dbg(m_run, 5, "%s: host text not run: %s\n", kind.c_str(), host.c_str());
        return;
    }
    const std::string program = systemProgram(argv[0]);
    const std::string path = diagnosticFile(m_run, kind);
    if (program.empty()) {
        log_dbg(m_run, 5, "ping: Error open %s file: %s\n", kind.c_str(), path.c_str());
        return;
    }
    argv[0] = program;
    argv.push_back(host);
    platform::ChildOptions options;
    options.timeoutMs = kProgramMs;
    const platform::ChildResult r = platform::runChild(argv, options);
    if (!platform::writeFile(path, r.output, true)) {
        log_dbg(m_run, 5, "ping: Error open %s file: %s\n", kind.c_str(), path.c_str());
        return;
    }
    const std::optional<std::string> text = platform::readFile(path, true);
    if (!text) {
        log_dbg(m_run, 5, "ping: Error open %s file: %s\n", kind.c_str(), path.c_str());
        return;
    }
    // Lines of at most 80 characters; a CR ends the text of its line.
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        line = line.substr(0, line.find('\r'));
        // A line of 200 characters is traced in pieces of 80, 80 and 40; an empty line gives no
        // trace.
        for (std::size_t at = 0; at < line.size(); at += kTracePiece)
            log_dbg(m_run, 5, "%s\n", line.substr(at, kTracePiece).c_str());
        start = end + 1;
    }
}

void SystemDiagnostics::net_ping(const std::string& host, int packetSize) {
    runInto("ping", {"ping", "-c", "2", "-s", std::to_string(packetSize)}, host);
}

void SystemDiagnostics::net_tracert(const std::string& host, int hops, int waitMs) {
    // traceroute takes its wait in seconds, so milliseconds round up: 1500 gives 2, and 0 gives 1.
    const int seconds = std::max(1, (waitMs + 999) / 1000);
    runInto("tracert", {"traceroute", "-m", std::to_string(hops), "-w", std::to_string(seconds)}, host);
}

}  // namespace ovrix::link
