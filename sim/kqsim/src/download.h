#pragma once
// A scale's side of the software download: after the record-244 write it
// takes numbered blocks on its download port, keeps their bytes in order
// and acknowledges each, unless a fault switch says otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "kqsim/kqsim.h"
#include "platform/net.h"

namespace kqsim::detail {

inline constexpr std::uint16_t kDownloadStartKen = 244;

struct Download {
    platform::UdpPort port;      // the scale's download port
    platform::UdpPort stranger;  // another address, for the foreign acknowledgement
    bool started = false;
    std::int32_t next = 0;  // the block number the scale waits for
    std::vector<std::uint8_t> bytes;
    int faultHits = 0;  // receipts of the fault block hit so far
    int received = 0;   // blocks received, for loseEvery
};

// Binds the download port at `at` and the stranger at another address of
// the same block; false with a reason in `error`.
bool openDownload(Download& d, const platform::Endpoint& at, std::string& error);
void closeDownload(Download& d);
// The record-244 write: a new download begins.
void startDownload(Download& d);
// Faults switched anew count their hits from zero.
void resetDownloadFaults(Download& d);
// Takes one waiting datagram of the download port and answers it.
void serveDownload(Download& d, const DownloadFaults& faults, Counters& counters);

}  // namespace kqsim::detail
