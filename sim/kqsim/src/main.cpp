// kqsim program: serves a small scale network on loopback until the given
// number of seconds has passed (0: until it is ended by its process id).
//
//   kqsim --base 127.0.0.10 --scales 3 --departments 1,2 --records 100
//         [--articles N]     (articles 1..N, record 207, in every department)
//   (--departments 1,2/1/2 gives each scale its own list, separated by "/")
//         [--port-mapping 0|1] [--port N] [--seconds N]
//         [--download-port N] (where scale n takes software downloads, at the
//                            base address raised by n; default VELA_KQ_DLPORT or 5001)
//         [--store N:FILE]   (511-byte Telegrams loaded into scale N's store)
//         [--vl2 N:FILE]     (a VL2 text file loaded into scale N's store)
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kqsim/kqsim.h"
#include "kqsim/stores.h"
#include "platform/clock.h"

namespace {

// Bounds of the arguments. A record's generated key is 16 bits wide, a map
// entry holds 16 departments, and the generated store of all scales stays
// small enough to build at start-up.
constexpr long long kMaxScales = 64;
constexpr long long kMaxRecordsPerDepartment = 65535;
// Articles are large records: a bound that keeps a whole network in memory.
constexpr long long kMaxArticles = 10000;
constexpr long long kMaxGeneratedRecords = 500'000;
constexpr std::size_t kMaxDepartmentsPerScale = 16;
constexpr long long kMaxSeconds = 31'536'000;  // a year

struct ArgumentError {
    std::string text;
};

// The whole text as a decimal number within [min, max]; anything else
// (signs, blanks, trailing letters, values out of range) is refused.
long long numberIn(const std::string& option, const std::string& text, long long min, long long max) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < min || value > max) {
        throw ArgumentError{option + " " + text + " is not a number from " + std::to_string(min) + " to " +
                            std::to_string(max)};
    }
    return value;
}

std::vector<std::uint16_t> departmentList(const std::string& text) {
    std::vector<std::uint16_t> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty()) out.push_back(static_cast<std::uint16_t>(numberIn("--departments", part, 1, 65535)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.size() > kMaxDepartmentsPerScale) {
        throw ArgumentError{"--departments " + text + " lists more than " + std::to_string(kMaxDepartmentsPerScale) +
                            " departments for one scale"};
    }
    return out;
}

// Loads a store file (record file, or VL2 text) into scale n; false with a
// message when n names no scale or the file cannot be taken.
bool loaded(kqsim::Network& net, int n, const std::string& path, bool vl2) {
    if (n > net.scaleCount()) {
        std::fprintf(stderr, "kqsim: cannot load %s into scale %d: there are %d scales\n", path.c_str(), n,
                     net.scaleCount());
        return false;
    }
    const int r = vl2 ? net.loadVl2File(n, path) : net.loadTelegramFile(n, path);
    if (r == kqsim::kStoreFileTooLarge) {
        std::fprintf(stderr, "kqsim: cannot load %s into scale %d: larger than %llu bytes\n", path.c_str(), n,
                     static_cast<unsigned long long>(kqsim::kMaxStoreFileBytes));
        return false;
    }
    if (r < 0) {
        std::fprintf(stderr, "kqsim: cannot load %s into scale %d\n", path.c_str(), n);
        return false;
    }
    return true;
}

int usage() {
    std::fputs(
        "usage: kqsim --base A.B.C.D --scales N [--departments 1,2] [--records N]\n"
        "             [--articles N] [--port-mapping 0|1] [--port N] [--seconds N]\n"
        "             [--store N:FILE] [--vl2 N:FILE] [--download-port N]\n",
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
    int articles = 0;
    int seconds = 0;
    std::vector<std::pair<int, std::string>> stores;
    std::vector<std::pair<int, std::string>> vl2Stores;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (i + 1 >= argc) return usage();
            const std::string v = argv[++i];
            if (a == "--base")
                options.baseAddress = v;
            else if (a == "--scales")
                options.scales = static_cast<int>(numberIn(a, v, 1, kMaxScales));
            else if (a == "--departments") {
                perScale.clear();
                std::size_t start = 0;
                while (start <= v.size()) {
                    const std::size_t slash = v.find('/', start);
                    perScale.push_back(departmentList(
                        v.substr(start, slash == std::string::npos ? std::string::npos : slash - start)));
                    if (slash == std::string::npos) break;
                    start = slash + 1;
                }
                options.departments = perScale.front();
            } else if (a == "--records")
                recordsPerDepartment = static_cast<int>(numberIn(a, v, 0, kMaxRecordsPerDepartment));
            else if (a == "--articles")
                articles = static_cast<int>(numberIn(a, v, 0, kMaxArticles));
            else if (a == "--port-mapping")
                options.portMapping = static_cast<int>(numberIn(a, v, 0, 1));
            else if (a == "--port")
                options.port = static_cast<std::uint16_t>(numberIn(a, v, 1, 65535));
            else if (a == "--download-port")
                options.downloadPort = static_cast<std::uint16_t>(numberIn(a, v, 1, 65535));
            else if (a == "--seconds")
                seconds = static_cast<int>(numberIn(a, v, 0, kMaxSeconds));
            else if (a == "--store" || a == "--vl2") {
                const std::size_t colon = v.find(':');
                if (colon == std::string::npos) return usage();
                const int n = static_cast<int>(numberIn(a, v.substr(0, colon), 1, kMaxScales));
                (a == "--store" ? stores : vl2Stores).emplace_back(n, v.substr(colon + 1));
            } else
                return usage();
        }
        long long generated = 0;
        for (int n = 1; n <= options.scales; ++n) {
            const std::size_t deps =
                perScale.size() > 1
                    ? perScale[std::min<std::size_t>(static_cast<std::size_t>(n) - 1, perScale.size() - 1)].size()
                    : options.departments.size();
            generated += static_cast<long long>(deps) * recordsPerDepartment;
        }
        if (generated > kMaxGeneratedRecords) {
            throw ArgumentError{"--records " + std::to_string(recordsPerDepartment) + " makes " +
                                std::to_string(generated) + " records in all, more than " +
                                std::to_string(kMaxGeneratedRecords)};
        }
    } catch (const ArgumentError& e) {
        std::fprintf(stderr, "kqsim: %s\n", e.text.c_str());
        return 2;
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
    // Articles as the scales of a department share them.
    std::set<std::uint16_t> departments;
    for (int n = 1; n <= net.scaleCount(); ++n) {
        for (std::uint16_t dep : net.mapEntry(n).departments) departments.insert(dep);
    }
    for (std::uint16_t dep : departments) kqsim::putArticles(net, dep, 1, articles);
    for (const auto& [n, path] : stores) {
        if (!loaded(net, n, path, false)) return 1;
    }
    for (const auto& [n, path] : vl2Stores) {
        if (!loaded(net, n, path, true)) return 1;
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
