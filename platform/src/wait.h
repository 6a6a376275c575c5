#pragma once
// The one poll() of this layer, inside it only: handles never leave it.
#include <cstdint>
#include <span>

#include "platform/deadline.h"

namespace platform::detail {

// The longest real wait of one poll: a wait for a deadline re-reads the
// replaceable clock at least this often.
inline constexpr int kWaitSliceMs = 50;

struct PollEntry {
    int fd = -1;
    bool wantRead = true;
    bool wantWrite = false;
    bool readable = false;  // data, a connection to accept, or end of stream
    bool writable = false;
    bool failed = false;  // error or hang-up reported
};

// One poll over many handles for at most timeoutMs of real time. Negative
// handles are passed over. The number of ready entries, 0, or -1 on
// failure; EINTR is retried within the same time-out.
int pollMany(std::span<PollEntry> entries, int timeoutMs);

// Polls until an entry is ready or the deadline passes on the clock in
// use: the number ready, 0 at the deadline, -1 on failure. A deadline that
// has passed already polls once without waiting.
int pollUntil(std::span<PollEntry> entries, Deadline deadline);

}  // namespace platform::detail
