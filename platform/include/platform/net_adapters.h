#pragma once
// The PC's network adapters for the adapter report: name, index, interface
// type, hardware address, IPv4 addresses with masks, default gateways and
// DNS servers. Loopback is left out, as the adapter list of the suite's
// first home left it out. DHCP and WINS servers are not known here.
//
// Sources: getifaddrs for the addresses and masks; /sys/class/net for the
// adapters, their index, type and hardware address; /proc/net/route for
// the default gateways; /etc/resolv.conf for the DNS servers (the same list
// for every adapter). The files are parameters so tests can hand in their
// own.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct AdapterAddress {
    std::string address;  // dotted IPv4
    std::string mask;
};

struct NetAdapter {
    std::string name;
    std::uint32_t index = 0;
    // Interface type number of the Internet's registry: 6 Ethernet, 71
    // wireless, 23 PPP, 28 SLIP, 131 tunnel, 144 IEEE 1394, 1 other.
    std::uint32_t ifType = 1;
    std::vector<std::uint8_t> hardwareAddress;
    std::vector<AdapterAddress> ipv4;
    std::vector<std::string> gateways;
    std::vector<std::string> dnsServers;
};

struct AdapterSources {
    std::string sysClassNet = "/sys/class/net";
    std::string routeTable = "/proc/net/route";
    std::string resolvConf = "/etc/resolv.conf";
};

// Interface name and one of its IPv4 addresses, in the order the system
// reports them.
using InterfaceAddresses = std::vector<std::pair<std::string, AdapterAddress>>;

// The system's IPv4 addresses (getifaddrs); 0, or the system's error number.
int interfaceAddresses(InterfaceAddresses& out);

// The adapters of `sources` with the addresses given, ordered by index; 0,
// or the system's error number when the adapter folder cannot be read.
int netAdapters(std::vector<NetAdapter>& out, const AdapterSources& sources, const InterfaceAddresses& addresses);
// The machine's adapters.
int netAdapters(std::vector<NetAdapter>& out);

}  // namespace platform
