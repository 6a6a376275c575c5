// kqsim program: serves a small scale network on loopback until the given
// number of seconds has passed (0: until it is ended by its process id).
//
//   kqsim --base 127.0.0.10 --scales 3 --departments 1,2 --records 100
//   (--departments 1,2/1/2 gives each scale its own list, separated by "/")
//         [--port-mapping 0|1] [--port N] [--seconds N]
//         [--store N:FILE]   (511-byte Telegrams loaded into scale N's store)
//         [--vl2 N:FILE]     (a VL2 text file loaded into scale N's store)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kqsim/kqsim.h"
#include "platform/clock.h"
#include "platform/numconv.h"

namespace {

std::vector<std::uint16_t> numberList(const std::string& text) {
    std::vector<std::uint16_t> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) out.push_back(static_cast<std::uint16_t>(platform::atoi32(part)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

int usage() {
    std::fputs("usage: kqsim --base A.B.C.D --scales N [--departments 1,2] [--records N]\n"
               "             [--port-mapping 0|1] [--port N] [--seconds N] [--store N:FILE] [--vl2 N:FILE]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    kqsim::Options options;
    std::vector<std::vector<std::uint16_t>> perScale;
    options.baseAddress = "127.0.0.10";
    options.scales = 3;
    int recordsPerDepartment = 0;
    int seconds = 0;
    std::vector<std::pair<int, std::string>> stores;
    std::vector<std::pair<int, std::string>> vl2Stores;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        const std::string v = argv[++i];
        if (a == "--base") options.baseAddress = v;
        else if (a == "--scales") options.scales = platform::atoi32(v);
        else if (a == "--departments") {
            std::size_t start = 0;
            while (start <= v.size()) {
                const std::size_t slash = v.find('/', start);
                perScale.push_back(numberList(v.substr(start, slash == std::string::npos ? std::string::npos : slash - start)));
                if (slash == std::string::npos) break;
                start = slash + 1;
            }
            options.departments = perScale.front();
        }
        else if (a == "--records") recordsPerDepartment = platform::atoi32(v);
        else if (a == "--port-mapping") options.portMapping = platform::atoi32(v) ? 1 : 0;
        else if (a == "--port") options.port = static_cast<std::uint16_t>(platform::atoi32(v));
        else if (a == "--seconds") seconds = platform::atoi32(v);
        else if (a == "--store" || a == "--vl2") {
            const std::size_t colon = v.find(':');
            if (colon == std::string::npos) return usage();
            (a == "--store" ? stores : vl2Stores).emplace_back(platform::atoi32(v.substr(0, colon)), v.substr(colon + 1));
        } else return usage();
    }

    kqsim::Network net(options);
    for (int n = 1; n <= net.scaleCount() && perScale.size() > 1; ++n) {
        kqsim::MapEntry e = net.mapEntry(n);
        e.departments = perScale[std::min<std::size_t>(static_cast<std::size_t>(n) - 1, perScale.size() - 1)];
        net.setMapEntry(n, e);
    }
    // A generated store: record 206 with its 2-byte key counting up, in
    // every department of every scale.
    for (int n = 1; n <= net.scaleCount(); ++n) {
        for (std::uint16_t dep : net.mapEntry(n).departments) {
            for (int k = 1; k <= recordsPerDepartment; ++k) {
                kqsim::Record r;
                r.ken = 206;
                r.abt = dep;
                r.data.assign(40, 0);
                r.data[0] = static_cast<std::uint8_t>(k & 0xFF);
                r.data[1] = static_cast<std::uint8_t>(k >> 8);
                r.data[2] = static_cast<std::uint8_t>(dep);
                net.putRecord(n, r);
            }
        }
    }
    for (const auto& [n, path] : stores) {
        if (n < 1 || n > net.scaleCount() || net.loadTelegramFile(n, path) != 0) {
            std::fprintf(stderr, "kqsim: cannot load %s into scale %d\n", path.c_str(), n);
            return 1;
        }
    }
    for (const auto& [n, path] : vl2Stores) {
        if (n < 1 || n > net.scaleCount() || net.loadVl2File(n, path) < 0) {
            std::fprintf(stderr, "kqsim: cannot load %s into scale %d\n", path.c_str(), n);
            return 1;
        }
    }
    if (!net.start()) {
        std::fprintf(stderr, "kqsim: %s\n", net.error().c_str());
        return 1;
    }
    for (int n = 1; n <= net.scaleCount(); ++n) {
        std::printf("scale %d at %s port %u\n", n, net.address(n).c_str(), static_cast<unsigned>(net.port(n)));
    }
    std::fflush(stdout);
    for (int waited = 0; seconds == 0 || waited < seconds * 10; ++waited) platform::clock().sleepMs(100);
    net.stop();
    return 0;
}
