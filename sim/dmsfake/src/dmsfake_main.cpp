// dmsfake: the fake DMS service as a program, for trying the suite by hand.
//   dmsfake [--root DIR] [--answer in-time|late|none] [--delay-ms N]
//           [--udp answer|silent|wrong-port] [--udp-line TEXT] [--seconds N]
// Runs for --seconds (default 60) and then ends by itself.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dmsfake/dms_fake.h"
#include "platform/numconv.h"
#include "platform/paths.h"

// Reads the options, makes the folders, starts the UDP side and then the worker, and sleeps while
// their threads do the work. Returns 2 for a bad command line, 1 when the folders or the port
// cannot be had, otherwise 0.
int main(int argc, char** argv) {
    std::string root = platform::dmsRootFolder();
    dmsfake::Answer answer = dmsfake::Answer::InTime;
    dmsfake::UdpMode udp = dmsfake::UdpMode::Answer;
    std::string line = "DMS Service 1.0 (fake)";
    std::uint64_t delayMs = 2000;
    int seconds = 60;
    for (int i = 1; i < argc; i += 2) {
        // Options are read in pairs; a last one without its value would otherwise take argv[argc],
        // a null pointer, into a std::string.
        if (i + 1 == argc) {
            std::fprintf(stderr, "option %s needs a value\n", argv[i]);
            return 2;
        }
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--root")
            root = value;
        else if (key == "--answer")
            answer = value == "late"   ? dmsfake::Answer::Late
                     : value == "none" ? dmsfake::Answer::None
                                       : dmsfake::Answer::InTime;
        else if (key == "--delay-ms")
            delayMs = static_cast<std::uint64_t>(std::max(0, platform::atoi32(value)));
        else if (key == "--udp")
            udp = value == "silent"       ? dmsfake::UdpMode::Silent
                  : value == "wrong-port" ? dmsfake::UdpMode::WrongPort
                                          : dmsfake::UdpMode::Answer;
        else if (key == "--udp-line")
            line = value;
        else if (key == "--seconds")
            seconds = platform::atoi32(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (!dmsfake::makeExchangeFolders(root)) {
        std::fprintf(stderr, "cannot make the exchange folders under %s\n", root.c_str());
        return 1;
    }
    dmsfake::UdpResponder responder(udp, line);
    // Waits at most 2 seconds for a port in use, in place of the default 10.
    if (!responder.start(dmsfake::kServicePort, 2000)) {
        std::fprintf(stderr, "cannot bind 127.0.0.1:%u\n", dmsfake::kServicePort);
        return 1;
    }
    // With --answer late the constructor uses kLateDelayMs instead, so --delay-ms has no effect
    // then.
    dmsfake::ExchangeWorker worker(root, answer, delayMs);
    worker.start();
    std::printf("fake DMS service on 127.0.0.1:%u, exchange root %s, for %d s\n", dmsfake::kServicePort, root.c_str(),
                seconds);
    // Output to a pipe or file is buffered, so without the flush this line could appear only at
    // the end.
    std::fflush(stdout);
    // A negative --seconds counts as 0.
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, seconds)));
    // Joined before the list is printed, so no further answer can be added to it.
    worker.stop();
    responder.stop();
    for (const auto& name : worker.answered()) std::printf("answered %s\n", name.c_str());
    return 0;
}
