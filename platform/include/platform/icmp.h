#pragma once
// ICMP echo ("ping") of one IPv4 address, for the address scan of the base
// configuration window. The request goes through an unprivileged ICMP
// datagram socket where the system allows one (net.ipv4.ping_group_range),
// else through a raw socket, which only a privileged process may open.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/deadline.h"

namespace platform {

// Sends one echo request with `payloadSize` bytes to the dotted address
// `address` and waits for its reply until `deadline`. Answers the round-trip
// time in milliseconds (0 or more), or -1: no reply in time, a text that is
// not a four-part dotted address (such as "10.0.0.256"), or no socket that
// may send ICMP.
int icmpEcho(const std::string& address, Deadline deadline, std::size_t payloadSize = 32);

}  // namespace platform
