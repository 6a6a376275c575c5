#pragma once
// The PC's network adapters for the adapter report: name, index, interface
// type, hardware address, IPv4 addresses with masks, default gateways,
// operational state, MTU, link speed, DNS servers and the DHCP lease.
// Loopback is left out, as the adapter list of the suite's first home left
// it out. WINS servers are not known here.
//
// Sources: getifaddrs for the addresses and masks; /sys/class/net for the
// adapters, their index, type, hardware address, state ("operstate"), MTU
// and speed (what the driver reports); /proc/net/route for the default
// gateways; for the DNS servers the resolver's record of each interface
// (resolvconf's files, systemd-networkd's link state), else
// /etc/resolv.conf for every adapter; for the DHCP lease the lease files
// of Debian's DHCP client (dhclient). The files are parameters so tests can
// hand in their own.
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
    // The operational state as the Internet's interface MIB numbers it: 1
    // up, 2 down, 3 testing, 4 unknown, 5 dormant, 6 not present, 7 lower
    // layer down; 0 when the system names none.
    std::uint32_t operStatus = 0;
    std::uint32_t mtu = 0;        // 0 when unknown
    std::uint64_t linkSpeed = 0;  // bits per second; 0 when the driver reports none
    // The adapter's DHCP lease, when the DHCP client keeps one that has not
    // expired: the server that gave it and its times in seconds since 1970.
    bool dhcp = false;
    std::string dhcpServer;
    std::int64_t leaseObtained = 0;
    std::int64_t leaseExpires = 0;
};

struct AdapterSources {
    std::string sysClassNet = "/sys/class/net";
    std::string routeTable = "/proc/net/route";
    std::string resolvConf = "/etc/resolv.conf";
    // Name servers by interface: resolvconf keeps one file per interface
    // and program ("eth0.dhclient"; Debian's resolvconf in the first folder,
    // openresolv in the second), systemd-networkd one state file per
    // interface index with a "DNS=" line.
    std::vector<std::string> resolvconfFolders = {"/run/resolvconf/interface", "/run/resolvconf/interfaces"};
    std::string networkdLinks = "/run/systemd/netif/links";
    // dhclient's lease files ("dhclient*.leases").
    std::string dhclientLeases = "/var/lib/dhcp";
    // Seconds since 1970 that decide whether a lease has expired; 0 takes
    // the system's clock.
    std::int64_t now = 0;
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
