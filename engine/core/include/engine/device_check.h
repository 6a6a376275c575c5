#pragma once
// The device number a command names before it sends to that one scale.
// Scales stand at the places 1 to 63 of the network map, and with one
// address per scale the base address's last octet is raised by the device
// number, which may not pass 254. A command refuses any other number before
// anything goes out, so no frame or datagram ever reaches an address outside
// the scales' block (a broadcast address or the next network).
namespace engine {

struct Engine;

inline constexpr int kFirstScaleDevice = 1;
inline constexpr int kLastScaleDevice = 63;

// Whether `device` lies in 1..63 and has an address under the link's base
// address and port mapping.
bool deviceAddressable(const Engine& e, int device);

}  // namespace engine
