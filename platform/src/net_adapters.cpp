#include "platform/net_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "platform/file.h"

namespace platform {
namespace {

std::string dotted(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return "0.0.0.0";
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    return text;
}

std::string firstLine(const std::string& path) {
    const std::string text = readFile(path).value_or("");
    return text.substr(0, text.find('\n'));
}

std::uint32_t numberIn(const std::string& path, std::uint32_t fallback) {
    const std::string line = firstLine(path);
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) return fallback;
    return static_cast<std::uint32_t>(std::stoul(line));
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "00:0a:95:9d:68:16" as bytes; empty for anything else.
std::vector<std::uint8_t> hardwareBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i + 2 <= text.size()) {
        const int hi = hexDigit(text[i]);
        const int lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        i += 2;
        if (i == text.size()) return bytes;
        if (text[i] != ':') return {};
        ++i;
    }
    return {};
}

// The registry's interface type of a kernel hardware type.
std::uint32_t interfaceType(std::uint32_t arpType, bool wireless) {
    switch (arpType) {
    case ARPHRD_ETHER:
        return wireless ? 71 : 6;
    case ARPHRD_IEEE80211:
        return 71;
    case ARPHRD_PPP:
        return 23;
    case ARPHRD_SLIP:
        return 28;
    case ARPHRD_IEEE1394:
        return 144;
    case ARPHRD_TUNNEL:
    case ARPHRD_TUNNEL6:
    case ARPHRD_SIT:
    case ARPHRD_IPGRE:
    case ARPHRD_NONE:
        return 131;
    default:
        return 1;
    }
}

// Default routes per interface: "Iface Destination Gateway Flags ...",
// addresses as 8 hexadecimal digits of the address in memory order.
std::vector<std::pair<std::string, std::string>> defaultGateways(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> out;
    std::istringstream lines(readFile(path).value_or(""));
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        if (destination != "00000000" || gateway.size() != 8) continue;
        unsigned long value = 0;
        try {
            value = std::stoul(gateway, nullptr, 16);
            if ((std::stoul(flags, nullptr, 16) & 0x2) == 0) continue;  // no gateway route
        } catch (...) {
            continue;
        }
        in_addr a{};
        a.s_addr = static_cast<in_addr_t>(value);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        out.emplace_back(iface, text);
    }
    return out;
}

std::vector<std::string> dnsServers(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream lines(readFile(path).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string word, server;
        if (fields >> word >> server && word == "nameserver") out.push_back(server);
    }
    return out;
}

}  // namespace

int interfaceAddresses(InterfaceAddresses& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return errno;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_INET || !ifa->ifa_name) continue;
        out.emplace_back(ifa->ifa_name, AdapterAddress{dotted(ifa->ifa_addr), dotted(ifa->ifa_netmask)});
    }
    ::freeifaddrs(list);
    return 0;
}

int netAdapters(std::vector<NetAdapter>& out, const AdapterSources& sources, const InterfaceAddresses& addresses) {
    out.clear();
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::directory_iterator it(sources.sysClassNet, ec);
    if (ec) return ec.value();
    const auto gateways = defaultGateways(sources.routeTable);
    const auto dns = dnsServers(sources.resolvConf);
    for (const fs::directory_entry& entry : it) {
        const std::string name = entry.path().filename().string();
        const std::string folder = entry.path().string();
        const std::uint32_t arpType = numberIn(folder + "/type", 0);
        if (arpType == ARPHRD_LOOPBACK) continue;
        NetAdapter a;
        a.name = name;
        a.index = numberIn(folder + "/ifindex", 0);
        a.ifType = interfaceType(arpType, fs::exists(folder + "/wireless", ec) || fs::exists(folder + "/phy80211", ec));
        a.hardwareAddress = hardwareBytes(firstLine(folder + "/address"));
        for (const auto& [iface, address] : addresses)
            if (iface == name) a.ipv4.push_back(address);
        for (const auto& [iface, gateway] : gateways)
            if (iface == name) a.gateways.push_back(gateway);
        a.dnsServers = dns;
        out.push_back(std::move(a));
    }
    std::stable_sort(out.begin(), out.end(), [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });
    return 0;
}

int netAdapters(std::vector<NetAdapter>& out) {
    InterfaceAddresses addresses;
    if (const int error = interfaceAddresses(addresses); error != 0) {
        out.clear();
        return error;
    }
    return netAdapters(out, AdapterSources{}, addresses);
}

}  // namespace platform
