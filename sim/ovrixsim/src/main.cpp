// ovrixsim program: serves one scale of the other make on loopback until
// the given number of seconds has passed or a break signal (Ctrl-C,
// SIGTERM) ends it (0 seconds: only the signal ends it); then it prints what
// it served.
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
//            [--hdlc [--pty] [--version V] [--packets SIZE]]
//                                          the HDLC scale instead: on a loopback socket
//                                          at --port, or with --pty on a pseudo-terminal
//                                          whose device path it prints; --version is the
//                                          scale program version as VRR (from 444 on a
//                                          send packs and cuts its blocks into packets of
//                                          SIZE bytes, 256 unless given)
#include <cstdio>
#include <string>
#include <vector>

#include <memory>

#include "ovrix_control/device_file.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim/ovrixsim.h"
#include "ovrixsim_hdlc/hdlc_scale.h"
#include "ovrixsim_hdlc/telegrams.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/serial.h"
#include "platform/signals.h"

namespace {

int usage() {
    std::fputs(
        "usage: ovrixsim [--address 127.0.0.1] [--port N] [--seconds N] [--table NAME=FILE]...\n"
        "                [--make-table FILE:RECORDS] [--device-file FILE] [--group N] [--drop-after N]\n"
        "                [--pause-after N]"
        " [--error-level L] [--only-table NAME] [--silent] [--wrong-table] [--dummy-frame]\n"
        "                [--drop-after-sent N] [--refuse N[:STATUS[:LEVEL]]] [--list-frames N]\n"
        "                [--hdlc [--pty] [--version VRR] [--packets SIZE]]\n",
        stderr);
    return 2;
}

// A device file for Ovrix that points at this scale, with no status row.
bool writeDeviceFile(const std::string& path, const ovrix::DevfRec& line) {
    ovrix::Run run;
    const std::vector<std::uint8_t> bytes = ovrix::control::deviceFileBytes(run, line);
    return platform::writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ovrix::DevfRec deviceRecord() {
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.LOZE = 0;
    return d;
}

// TCP telegrams over a socket to the scale's address and port.
ovrix::DevfRec tcpDevice(const std::string& address, std::uint16_t port) {
    ovrix::DevfRec d = deviceRecord();
    d.PROT = 1;
    d.MOST = 2;
    d.TELN = address;
    d.BASE = port;
    return d;
}

void waitSeconds(int seconds) {
    for (int waited = 0; seconds == 0 || waited < seconds * 10; ++waited) {
        if (platform::pendingBreakSignal() != platform::BreakSignal::None) return;
        platform::clock().sleepMs(100);
    }
}

struct HdlcMode {
    bool on = false;
    bool pty = false;
    std::uint16_t version = 250;
    std::uint16_t packetSize = 256;
};

// The HDLC scale on a loopback socket or a pseudo-terminal, pumped on a
// thread of its own until the time is up.
int runHdlc(const HdlcMode& mode, std::uint16_t port, int seconds, const std::string& deviceFile,
            const std::vector<std::pair<std::string, std::string>>& tables) {
    ovrixsim::hdlc::TelegramOptions program;
    program.VERS = static_cast<std::uint8_t>(mode.version / 100);
    program.REV = static_cast<std::uint16_t>(mode.version % 100);
    ovrixsim::hdlc::ScaleTelegrams telegrams(program);
    for (const auto& [name, path] : tables) {
        std::string error;
        if (!telegrams.addTableFile(path, name, error)) {
            std::fprintf(stderr, "ovrixsim: %s\n", error.c_str());
            return 1;
        }
    }
    ovrix::DevfRec d = deviceRecord();
    d.PROT = 2;
    d.FLOW = 0;
    platform::PseudoTerminal pty;
    std::unique_ptr<ovrixsim::hdlc::Wire> wire;
    std::string where;
    if (mode.pty) {
        pty = platform::PseudoTerminal::open();
        if (!pty.valid()) {
            std::fputs("ovrixsim: no pseudo-terminal\n", stderr);
            return 1;
        }
        wire = std::make_unique<ovrixsim::hdlc::StreamWire>(pty);
        d.MOST = 1;
        d.DEVI = pty.devicePath();
        where = "on " + pty.devicePath();
    } else {
        auto socket = std::make_unique<ovrixsim::hdlc::SocketWire>(port);
        if (!socket->listening()) {
            std::fprintf(stderr, "ovrixsim: cannot listen on 127.0.0.1 port %u\n", static_cast<unsigned>(port));
            return 1;
        }
        d.MOST = 2;
        d.DEVI = d.TELN = "127.0.0.1";
        d.BASE = socket->port();
        where = "at 127.0.0.1 port " + std::to_string(socket->port());
        wire = std::move(socket);
    }
    ovrixsim::hdlc::ScaleOptions options;
    if (mode.version >= 444) {
        // The scale packs its blocks as the device file tells the program to,
        // with the block header's numbers most significant byte first.
        options.inmo = 1;
        options.kennung = 3;
        options.compressAbove = 100;
        options.packetSize = mode.packetSize;
        d.KENN = 3;
        d.COMP = 100;
        d.PACK = mode.packetSize;
        d.BLCK = 1800;
    }
    ovrixsim::hdlc::HdlcScale scale(*wire, options);
    scale.setResponder([&](const ovrixsim::hdlc::Bytes& block) { return telegrams.answer(block); });
    if (!deviceFile.empty() && !writeDeviceFile(deviceFile, d)) {
        std::fprintf(stderr, "ovrixsim: cannot write %s\n", deviceFile.c_str());
        return 1;
    }
    ovrixsim::hdlc::PumpThread thread(scale, *wire);
    thread.start();
    std::printf("ovrixsim: HDLC scale %s\n", where.c_str());
    std::fflush(stdout);
    waitSeconds(seconds);
    thread.stop();
    const ovrixsim::hdlc::TelegramCounters c = telegrams.counters();
    std::printf("ovrixsim: %d requests, %d records sent, %d records received\n", c.requests, c.records, c.recordsTaken);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts, so that every thread leaves the signals to
    // the watcher.
    platform::startBreakWatcher();
    ovrixsim::Options options;
    ovrixsim::Faults faults;
    int seconds = 0;
    std::string deviceFile;
    std::vector<std::pair<std::string, std::string>> tables;
    HdlcMode hdlc;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--hdlc") {
            hdlc.on = true;
            continue;
        }
        if (a == "--pty") {
            hdlc.pty = true;
            continue;
        }
        if (a == "--silent") {
            faults.silent = true;
            continue;
        }
        if (a == "--wrong-table") {
            faults.wrongTableName = -1;
            continue;
        }
        if (a == "--dummy-frame") {
            faults.dummyFrame = true;
            continue;
        }
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--address")
            options.address = v;
        else if (a == "--port")
            options.port = static_cast<std::uint16_t>(platform::atoi32(v));
        else if (a == "--seconds")
            seconds = platform::atoi32(v);
        else if (a == "--group")
            options.recordsPerGroup = std::max(1, platform::atoi32(v));
        else if (a == "--drop-after")
            faults.dropAfterBlock = platform::atoi32(v);
        else if (a == "--pause-after")
            faults.pauseAfterBlock = platform::atoi32(v);
        else if (a == "--error-level")
            faults.errorLevel = static_cast<std::uint16_t>(platform::atoi32(v));
        else if (a == "--only-table")
            faults.onlyTable = v;
        else if (a == "--device-file")
            deviceFile = v;
        else if (a == "--drop-after-sent")
            faults.dropAfterSentBlock = platform::atoi32(v);
        else if (a == "--list-frames")
            options.listFrames = std::max(0, platform::atoi32(v));
        else if (a == "--version")
            hdlc.version = static_cast<std::uint16_t>(std::max(0, platform::atoi32(v)));
        else if (a == "--packets")
            hdlc.packetSize = static_cast<std::uint16_t>(std::max(16, platform::atoi32(v)));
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
        } else if (a == "--table") {
            const std::size_t eq = v.find('=');
            if (eq == std::string::npos) return usage();
            tables.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (a == "--make-table") {
            const std::size_t colon = v.rfind(':');
            if (colon == std::string::npos) return usage();
            if (!tables_testing::writeTable(v.substr(0, colon),
                                            ovrixsim::demoTable(platform::atoi32(v.substr(colon + 1))))) {
                std::fprintf(stderr, "ovrixsim: cannot write %s\n", v.substr(0, colon).c_str());
                return 1;
            }
        } else
            return usage();
    }

    if (hdlc.pty && !hdlc.on) return usage();
    if (hdlc.on) return runHdlc(hdlc, options.port, seconds, deviceFile, tables);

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
    if (!deviceFile.empty() && !writeDeviceFile(deviceFile, tcpDevice(scale.address(), scale.port()))) {
        std::fprintf(stderr, "ovrixsim: cannot write %s\n", deviceFile.c_str());
        return 1;
    }
    std::printf("ovrixsim: scale at %s port %u\n", scale.address().c_str(), static_cast<unsigned>(scale.port()));
    std::fflush(stdout);
    waitSeconds(seconds);
    scale.stop();
    const ovrixsim::Counters c = scale.counters();
    std::printf("ovrixsim: %d connections, %d requests, %d records sent, %d records received (%d kept)\n",
                c.connections, c.requests, c.records, c.recordsReceived, c.recordsStored);
    return 0;
}
