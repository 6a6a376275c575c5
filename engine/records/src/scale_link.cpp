/*
 * Works out where a scale is reached and wraps data for the link. portSetting and scalePort choose
 * the port, scaleEndpoint turns a base address and a device number into an endpoint, and the
 * datagram functions add or strip a head that carries kDatagramMark in byte 4.
 */
#include "records/scale_link.h"

#include <algorithm>
#include <string>

#include "platform/numconv.h"
#include "platform/process.h"

namespace records {

std::uint16_t portSetting(const char* variable, std::uint16_t fallback) {
    const std::string env = platform::getEnv(variable);
    if (!env.empty()) {
        const std::int32_t p = platform::atoi32(env);
        if (p > 0 && p < 65536) return static_cast<std::uint16_t>(p);
    }
    // Unset, non-positive and above-65535 values all end here.
    return fallback;
}

std::uint16_t scalePort() { return portSetting("VELA_KQ_PORT", kDefaultScalePort); }

std::optional<platform::Endpoint> scaleEndpoint(platform::Ipv4 base, int portMapping, std::uint16_t port, int n) {
    if (n < 1 || n > kMaxScaleDevices) return std::nullopt;
    const int last = platform::lastOctet(base);
    if (portMapping <= 0) {
        if (last + n > 254) return std::nullopt;
        // The last octet sits in the top byte: base octet 10 and device 3 give 13.
        return platform::Endpoint{(base & 0x00FFFFFFu) | static_cast<platform::Ipv4>(last + n) << 24, port};
    }
    if (last > 254) return std::nullopt;
    // Here the devices share one address, and device 1 keeps the given port itself.
    return platform::Endpoint{base, static_cast<std::uint16_t>(port + n - 1)};
}

std::vector<std::uint8_t> buildLinkDatagram(std::span<const std::uint8_t> data) {
    data = data.first(std::min(data.size(), kDatagramMaxData));
    std::vector<std::uint8_t> datagram(kDatagramHeadSize + data.size(), 0);
    datagram[4] = kDatagramMark;
    std::copy(data.begin(), data.end(), datagram.begin() + kDatagramHeadSize);
    return datagram;
}

std::optional<std::span<const std::uint8_t>> readLinkDatagram(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < kDatagramHeadSize || datagram[4] != kDatagramMark) return std::nullopt;
    return datagram.subspan(kDatagramHeadSize);
}

bool isResetDatagram(std::span<const std::uint8_t> datagram) {
    const auto data = readLinkDatagram(datagram);
    // Bytes after the reset data are ignored.
    return data && data->size() >= sizeof kResetData &&
           std::equal(std::begin(kResetData), std::end(kResetData), data->begin());
}

}  // namespace records
