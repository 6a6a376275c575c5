#pragma once
// Where the scales of a network listen, and the datagram the engine sends a
// scale beside its TCP frames: what the engine's link and the simulator must
// agree on.
//
// Device n of a network (n from 1):
//   port mapping 0: the base address with its last octet raised by n, on
//                   the scale port
//   port mapping 1: the base address itself, on the scale port + n - 1
// A last octet above 254 gives no address.
//
// Link datagram (UDP, to the device's address and port):
//   off size field
//     0   4  zero bytes (never set by the first senders: no peer reads them)
//     4   1  0x09
//     5   n  data, at most 508 bytes; the RESET carries "RESET" and a zero
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/net.h"

namespace records {

inline constexpr std::uint16_t kDefaultScalePort = 1010;
inline constexpr int kMaxScaleDevices = 64;
inline constexpr std::size_t kDatagramHeadSize = 5;
inline constexpr std::size_t kDatagramMaxData = 508;
inline constexpr std::uint8_t kDatagramMark = 0x09;
inline constexpr std::uint8_t kResetData[6] = {'R', 'E', 'S', 'E', 'T', 0};

// The port an environment variable names when it holds a port number (1 to
// 65535), else the fallback.
std::uint16_t portSetting(const char* variable, std::uint16_t fallback);
// The scale port: VELA_KQ_PORT when it holds a port number, else 1010, so
// that test rigs and users who cannot bind ports below 1024 can move it.
std::uint16_t scalePort();

// Device n's address and port (mapping above 0 counts as 1); none for n
// outside 1..64 or a last octet above 254.
std::optional<platform::Endpoint> scaleEndpoint(platform::Ipv4 base, int portMapping, std::uint16_t port, int n);

// The datagram carrying `data` (cut to 508 bytes).
std::vector<std::uint8_t> buildLinkDatagram(std::span<const std::uint8_t> data);
// Its data; none when the datagram is too short or lacks the 0x09.
std::optional<std::span<const std::uint8_t>> readLinkDatagram(std::span<const std::uint8_t> datagram);
// Whether a datagram is the RESET.
bool isResetDatagram(std::span<const std::uint8_t> datagram);

}  // namespace records
