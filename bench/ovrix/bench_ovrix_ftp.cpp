// Ovrix through an FTP server on loopback (pyftpdlib playing the scale, as
// in the tests), over link kind 5, in alternating rounds with a raw client
// that does the same FTP work with the same library (each request file up,
// a folder list until the answer is there, the answer down and deleted) and
// converts nothing. Both commands start from scratch, so the connection
// sequence's program and clock requests go out first.
// - A fetch of 10,000 records: the attribute request and the fetch follow,
//   the records come down in one answer file.
// - A send of the same 10,000 records: the table goes up in one request
//   file (the raw client uploads a file of the same bytes) and one answer
//   comes down.
// Besides: the share of the fetch that Ovrix spent in the poll waits
// between looks for an answer. Wall time throughout.
#include <stdlib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/interleaved.h"
#include "bench_folder.h"
#include "ovrix_control/device_file.h"
#include "ovrix_control/frame.h"
#include "ovrix_link/ftp_client.h"
#include "ovrix_link_testing/ftp_test_server.h"
#include "ovrixsim/demo_table.h"
#include "ovrixsim/ovrixsim.h"
#include "platform/env.h"
#include "platform/file.h"
#include "tables_testing/table_gen.h"

namespace {

using namespace ovrix_link_testing;
constexpr int kRecords = 10'000;
constexpr int kRounds = 3;
constexpr int kPollTicks = 2;  // PFTI: 20 ms between looks during the fetch

std::vector<std::string> ended(std::vector<std::string> fields, bool last, int block) {
    if (last) fields.push_back("QUIT0");
    fields.push_back("BLK " + std::to_string(block));
    return fields;
}

// The scale's answers, as the tests prepare them.
void prepareAnswers(FtpTestServer& server, const ovrixsim::ServedTable& served) {
    server.setAnswer("PROG", 'N', 'e',
                     scaleAnswerFile("PROG", 'n', 0,
                                     {{"FLAG64", "VERS2", "REV 50", "DATE1600000000", "PROGQTS25000001", "KUNDbench",
                                       "SONDftp", "LDBV3", "LDBR7", "GDAT1600000100", "COPG850", "QUIT0", "BLK 1"}}));
    server.setAnswer("UHR ", 'N', 'e', scaleAnswerFile("UHR", 'n', 0, {{"QUIT0", "BLK 1"}}));
    server.setAnswer("PLST", 'K', 'e', scaleAnswerFile("PLST", 'k', 1, {ended(served.attributes, true, 1)}));
    std::vector<std::vector<std::string>> blocks;
    for (std::size_t i = 0; i < served.records.size(); ++i)
        blocks.push_back(ended(served.records[i], i + 1 == served.records.size(), static_cast<int>(i + 1)));
    server.setAnswer("PLST", 'H', 'e', scaleAnswerFile("PLST", 'h', 1, blocks));
    server.setAnswer("PLST", 'S', 'e', scaleAnswerFile("PLST", 's', 1, {{"QUIT0", "BLK 1"}}));
}

// One request file of the raw client: its name without the sequence number
// and its bytes.
struct RawRequest {
    std::string prefix;
    std::string body;
};

const std::string kStubRequest = "<?xml version=\"1.0\"?><ov_xmlfile></ov_xmlfile>\n";

// The raw client: the same request files up, each answer polled for,
// fetched and deleted. The size of the last answer, or 0 on a failure.
std::size_t rawExchange(FtpTestServer& server, int round, const std::vector<RawRequest>& requests) {
    ovrix::link::FtpLibrary ftp;
    ftp.fceAttach(1);
    if (ftp.fceConnect(0, server.host(), kFtpUser, kFtpPassword) != 0) return 0;
    std::size_t last = 0;
    for (const RawRequest& request : requests) {
        // Sequence numbers of its own, two digits.
        const std::string name = request.prefix + std::to_string(50 + round % 40);
        platform::writeFile(name, request.body);
        if (ftp.fceSetServerDir(0, kInFolder) != 0 || ftp.fcePutFile(0, name) != 0) return 0;
        std::filesystem::remove(name);
        const std::string answer = name.substr(0, 9) + 'e' + name.substr(10);
        std::array<char, 1024> list{};
        bool found = false;
        for (int look = 0; look < 1000 && !found; ++look) {
            list.fill(0);
            ftp.fceSetServerDir(0, kOutFolder);
            const int n = ftp.fceGetList(0, ovrix::link::kFceListNames, list);
            found = n > 0 && std::string(list.data(), static_cast<std::size_t>(n)).find(answer) != std::string::npos;
        }
        if (!found || ftp.fceGetFile(0, answer) != 0 || ftp.fceDelFile(0, answer) != 0) return 0;
        last = std::filesystem::file_size(answer);
        std::filesystem::remove(answer);
    }
    return last;
}

struct ProgramRun {
    int records = 0;
    double pollSeconds = 0;
};

ProgramRun programFetch(const std::string& folder) {
    ProgramRun r;
    r.records = ovrixBenchFetch(folder, "bench_ovrix_ftp", [&](ovrix::control::Frame& frame) {
        r.pollSeconds = static_cast<double>(frame.links().ftp.pollWaitMs()) / 1000.0;
    });
    return r;
}

// Ovrix sending "served.qt" as the table PLST; false when the command
// failed. `pollSeconds` gets the time spent in the poll waits.
bool programSend(const std::string& folder, double& pollSeconds) {
    return ovrixBenchCommand(folder, "bench_ovrix_ftp", "S", "served.qt", [&](ovrix::control::Frame& frame) {
               pollSeconds = static_cast<double>(frame.links().ftp.pollWaitMs()) / 1000.0;
           }) == 0;
}

// The request file of Ovrix's send on the server, and how many records it
// holds; empty when there is none.
std::string sentRequest(FtpTestServer& server, int& records) {
    records = 0;
    for (const auto& e : std::filesystem::directory_iterator(server.folder(kInFolder))) {
        if (e.path().filename().string().rfind("plst__01.S", 0) != 0) continue;
        const std::string bytes = platform::readFile(e.path().string()).value_or("");
        for (std::size_t at = bytes.find("<ov_r>"); at != std::string::npos; at = bytes.find("<ov_r>", at + 1))
            ++records;
        return bytes;
    }
    return {};
}

bool measureSend(FtpTestServer& server, const std::string& folder) {
    // One send ahead of the rounds gives the raw client its request file.
    int records = 0;
    double poll = 0;
    const std::string request = programSend(folder, poll) ? sentRequest(server, records) : std::string();
    if (records != kRecords) {
        std::fprintf(stderr, "bench_ovrix_ftp: the send's request file holds %d records\n", records);
        return false;
    }
    const std::vector<RawRequest> raw{
        {"prog__00.N", kStubRequest}, {"uhr __00.N", kStubRequest}, {"plst__01.S", request}};
    int round = 0, failures = 0;
    std::vector<double> pollSeconds;
    const bench::Interleaved t = bench::interleave(
        kRounds, 1,
        [&] {
            failures += programSend(folder, poll) ? 0 : 1;
            pollSeconds.push_back(poll);
        },
        [&] { failures += rawExchange(server, round++, raw) == 0 ? 1 : 0; });
    if (failures != 0) {
        std::fprintf(stderr, "bench_ovrix_ftp: %d sends or raw exchanges failed\n", failures);
        return false;
    }
    const double programSeconds = t.engineUs / 1e6;
    std::printf(
        "  send of %d records through FTP (%zu bytes up): Ovrix %.0f records/s (%.2f s), raw client %.0f/s "
        "(Ovrix/raw %.2f)\n",
        kRecords, request.size(), kRecords / programSeconds, programSeconds, kRecords / (t.floorUs / 1e6),
        1.0 / t.ratio());
    std::printf("  poll waits between looks for answers: %.2f s of the send's %.2f s (%.0f %%)\n",
                bench::medianOf(pollSeconds), programSeconds, 100.0 * bench::medianOf(pollSeconds) / programSeconds);
    return true;
}

bool measure(const std::string& folder, const ovrixsim::ServedTable& served, int delayMs) {
    FtpTestServer server;
    server.answerDelayMs = delayMs;
    if (!server.start()) {
        std::fprintf(stderr, "bench_ovrix_ftp: %s\n", server.error().c_str());
        return false;
    }
    prepareAnswers(server, served);

    ovrix::Run forDevice;
    ovrix::DevfRec d;
    ovrix::control::deviceDefaults(d);
    d.PROT = 5;
    d.MOST = 1;
    d.DEVI = server.host();
    d.FUSR = kFtpUser;
    d.PTXT = kFtpPassword;
    d.PFTI = kPollTicks;
    d.LOZE = 0;
    d.RCMD = 0;
    const auto bytes = ovrix::control::deviceFileBytes(forDevice, d);
    platform::writeFile(folder + "/dev.dat",
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    const std::vector<RawRequest> raw{{"prog__00.N", kStubRequest},
                                      {"uhr __00.N", kStubRequest},
                                      {"plst__01.K", kStubRequest},
                                      {"plst__01.H", kStubRequest}};
    // Alternating rounds, the median of each side.
    int round = 0, records = 0, failures = 0;
    std::vector<double> pollSeconds;
    const bench::Interleaved t = bench::interleave(
        kRounds, 1,
        [&] {
            const ProgramRun fetched = programFetch(folder);
            records = fetched.records;
            pollSeconds.push_back(fetched.pollSeconds);
        },
        [&] {
            if (rawExchange(server, round++, raw) == 0) ++failures;
        });
    if (records != kRecords || failures != 0) {
        std::fprintf(stderr, "bench_ovrix_ftp: %d records fetched, %d raw exchanges failed\n", records, failures);
        return false;
    }
    const double programSeconds = t.engineUs / 1e6;
    const double poll = bench::medianOf(pollSeconds);
    std::printf(
        "  fetch of %d records through FTP: Ovrix %.0f records/s (%.2f s), raw client %.0f/s (Ovrix/raw %.2f)\n",
        kRecords, kRecords / programSeconds, programSeconds, kRecords / (t.floorUs / 1e6), 1.0 / t.ratio());
    std::printf("  poll waits between looks for answers: %.2f s of the fetch's %.2f s (%.0f %%)\n", poll,
                programSeconds, 100.0 * poll / programSeconds);
    const bool sent = measureSend(server, folder);
    server.stop();
    return sent;
}

}  // namespace

int main() {
    const std::string folder = ovrixBenchFolder("bench-ovrix-ftp", kRecords);
    if (folder.empty()) return 1;
    ovrixsim::ServedTable served;
    std::string error;
    if (!ovrixsim::loadTableFile(folder + "/served.qt", "PLST", served, error)) {
        std::fprintf(stderr, "bench_ovrix_ftp: %s\n", error.c_str());
        return 1;
    }

    // The scale answers at once, then after 50 ms of its own.
    for (const int delay : {0, 50}) {
        std::printf("scale's answer delay %d ms\n", delay);
        if (!measure(folder, served, delay)) return 1;
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
