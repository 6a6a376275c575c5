// ovrixsim program: serves one scale of the other make on loopback until
// the given number of seconds has passed (0: until it is ended by its
// process id).
//
//   ovrixsim [--address 127.0.0.1] [--port N] [--seconds N]
//            [--table NAME=FILE]...        a table file served as table NAME
//            [--make-table FILE:RECORDS]   first writes a demo table file
//            [--device-file FILE]          writes an Ovrix device file for this scale
//            [--group N]                   records per acknowledged group
//            [--drop-after N] [--pause-after N] [--error-level L]
//            [--only-table NAME]           the answer faults touch this table only
//            [--silent] [--wrong-table] [--dummy-frame]
//            [--drop-after-sent N]         closes the connection after answering the N-th sent record
//            [--refuse N[:STATUS[:LEVEL]]] answers the N-th sent record with STATUS and LEVEL
//            [--list-frames N]             keep-alive frames of the list dialogue
#include <cstdio>
#include <string>
#include <vector>

#include "ovrix_control/device_file.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/file.h"
#include "platform/clock.h"
#include "platform/numconv.h"
#include "ovrixsim/demo_table.h"

namespace {

int usage() {
    std::fputs("usage: ovrixsim [--address 127.0.0.1] [--port N] [--seconds N] [--table NAME=FILE]...\n"
               "                [--make-table FILE:RECORDS] [--device-file FILE] [--group N] [--drop-after N]\n"
               "                [--pause-after N]"
               " [--error-level L] [--only-table NAME] [--silent] [--wrong-table] [--dummy-frame]\n"
               "                [--drop-after-sent N] [--refuse N[:STATUS[:LEVEL]]] [--list-frames N]\n",
               stderr);
    return 2;
}

// A device file for Ovrix that points at this scale: TCP telegrams over a
// socket to the scale's address and port, the status row as plain lines.
bool writeDeviceFile(const std::string& path, const std::string& address, std::uint16_t port) {
    ovrix::Run run;
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.PROT = 1;
    d.MOST = 2;
    d.TELN = address;
    d.BASE = port;
    d.LOZE = 0;
    const std::vector<std::uint8_t> bytes = ovrix::control::deviceFileBytes(run, d);
    return platform::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    ovrixsim::Options options;
    ovrixsim::Faults faults;
    int seconds = 0;
    std::string deviceFile;
    std::vector<std::pair<std::string, std::string>> tables;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--silent") { faults.silent = true; continue; }
        if (a == "--wrong-table") { faults.wrongTableName = -1; continue; }
        if (a == "--dummy-frame") { faults.dummyFrame = true; continue; }
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--address") options.address = v;
        else if (a == "--port") options.port = static_cast<std::uint16_t>(platform::atoi32(v));
        else if (a == "--seconds") seconds = platform::atoi32(v);
        else if (a == "--group") options.recordsPerGroup = std::max(1, platform::atoi32(v));
        else if (a == "--drop-after") faults.dropAfterBlock = platform::atoi32(v);
        else if (a == "--pause-after") faults.pauseAfterBlock = platform::atoi32(v);
        else if (a == "--error-level") faults.errorLevel = static_cast<std::uint16_t>(platform::atoi32(v));
        else if (a == "--only-table") faults.onlyTable = v;
        else if (a == "--device-file") deviceFile = v;
        else if (a == "--drop-after-sent") faults.dropAfterSentBlock = platform::atoi32(v);
        else if (a == "--list-frames") options.listFrames = std::max(0, platform::atoi32(v));
        else if (a == "--refuse") {
            const std::size_t first = v.find(':');
            faults.refuseSentBlock = platform::atoi32(v.substr(0, first));
            if (first != std::string::npos) {
                const std::size_t second = v.find(':', first + 1);
                const std::string status = v.substr(first + 1, second - first - 1);
                faults.refuseStatus = static_cast<std::uint16_t>(platform::atoi32(status));
                if (second != std::string::npos)
                    faults.refuseLevel = static_cast<std::uint16_t>(platform::atoi32(v.substr(second + 1)));
            }
        }
        else if (a == "--table") {
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos) return usage();
            tables.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--make-table") {
            const std::size_t colon = v.rfind(':');
            if (colon == std::string::npos) return usage();
            if (!tables_testing::writeTable(v.substr(0, colon), ovrixsim::demoTable(platform::atoi32(v.substr(colon + 1))))) {
                std::fprintf(stderr, "ovrixsim: cannot write %s\n", v.substr(0, colon).c_str());
                return 1;
            }
        } else return usage();
    }

    ovrixsim::Scale scale(options);
    for (const auto& [name, path] : tables) {
        if (!scale.addTableFile(path, name)) {
            std::fprintf(stderr, "ovrixsim: %s\n", scale.error().c_str());
            return 1;
        }
    }
    scale.setFaults(faults);
    if (!scale.start()) {
        std::fprintf(stderr, "ovrixsim: %s\n", scale.error().c_str());
        return 1;
    }
    if (!deviceFile.empty() && !writeDeviceFile(deviceFile, scale.address(), scale.port())) {
        std::fprintf(stderr, "ovrixsim: cannot write %s\n", deviceFile.c_str());
        return 1;
    }
    std::printf("ovrixsim: scale at %s port %u\n", scale.address().c_str(), static_cast<unsigned>(scale.port()));
    std::fflush(stdout);
    for (int waited = 0; seconds == 0 || waited < seconds * 10; ++waited) platform::clock().sleepMs(100);
    scale.stop();
    const ovrixsim::Counters c = scale.counters();
    std::printf("ovrixsim: %d connections, %d requests, %d records sent, %d records received (%d kept)\n",
                c.connections, c.requests, c.records, c.recordsReceived, c.recordsStored);
    return 0;
}
