/*
 * Accepts a device number only within the scale range and when DeviceEndpoint succeeds; the
 * endpoint itself is discarded.
 */
#include "engine/device_check.h"

#include "engine/engine.h"
#include "engine/tcp_link.h"

namespace engine {

bool deviceAddressable(const Engine& e, int device) {
    if (device < kFirstScaleDevice || device > kLastScaleDevice) return false;
    platform::Endpoint at;
    return DeviceEndpoint(e.link, device, at);
}

}  // namespace engine
