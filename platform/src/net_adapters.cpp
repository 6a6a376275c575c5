/*
 * Lists the network adapters by joining several text sources of the system. netAdapters walks the
 * folder of interfaces, builds one NetAdapter for each except loopback, and matches addresses and
 * gateways to it by interface name. perInterfaceDns and dhcpLeases then fill in the adapters
 * already in the list, so they have to run after the walk. Most sources are optional: an
 * unreadable one leaves its fields empty or at a fallback. Failing to open the interface folder or
 * to fetch the addresses ends the call with an error code.
 */
#include "platform/net_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <optional>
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
    // Without a line break find returns npos and substr takes the whole text. An unreadable file
    // gives an empty string.
    return text.substr(0, text.find('\n'));
}

std::uint32_t numberIn(const std::string& path, std::uint32_t fallback) {
    const std::string line = firstLine(path);
    // Digits only: a "-1" fails on its sign and gives the fallback, as does an empty or unreadable
    // file.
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
    // Each round takes two digits and then needs either the end of the text or a colon. "00:0a"
    // gives the bytes 0 and 10, while "00:" runs out after the colon and gives nothing.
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
        // Wireless cards usually report the Ethernet hardware type too, so the flag has to decide
        // between 71 and 6.
        case ARPHRD_ETHER: return wireless ? 71 : 6;
        case ARPHRD_IEEE80211: return 71;
        case ARPHRD_PPP: return 23;
        case ARPHRD_SLIP: return 28;
        case ARPHRD_IEEE1394: return 144;
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
        case ARPHRD_NONE: return 131;
        // Also reached for type 0, which netAdapters passes if the type file can't be read.
        default: return 1;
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
        // A destination of all zeros marks a default route. The length test keeps out gateways
        // that aren't a full address.
        if (destination != "00000000" || gateway.size() != 8) continue;
        unsigned long value = 0;
        try {
            value = std::stoul(gateway, nullptr, 16);
            // The flags are hexadecimal as well: "0003" has bit 0x2 and is kept, "0001" lacks it
            // and is skipped.
            if ((std::stoul(flags, nullptr, 16) & 0x2) == 0) continue;  // no gateway route
        } catch (...) {
            // A field that isn't a number costs only its own line.
            continue;
        }
        in_addr a{};
        // The number already has the layout of s_addr, so no byte swap is needed: "0101A8C0" on a
        // little-endian machine is C0 A8 01 01 in memory, or 192.168.1.1.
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
        // Comments, other options and a nameserver line without an address drop out here. Anything
        // after the address is ignored.
        if (fields >> word >> server && word == "nameserver") out.push_back(server);
    }
    return out;
}

// The kernel's words for the operational state, in the interface MIB's order.
std::uint32_t operStatus(const std::string& word) {
    // The position is the result: "up" gives 1 and "lowerlayerdown" gives 7. Reordering the words
    // would change the values; a word not listed gives 0.
    static const char* const kWords[] = {"up", "down", "testing", "unknown", "dormant", "notpresent", "lowerlayerdown"};
    for (std::uint32_t i = 0; i < 7; ++i)
        if (word == kWords[i]) return i + 1;
    return 0;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

void addUnique(std::vector<std::string>& list, const std::string& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

std::vector<std::string> sortedFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    // With an error code in place of exceptions, a missing folder simply gives an empty list.
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified. Sorting makes the order of name servers and leases
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// The adapter a resolvconf record belongs to: its name is the interface's,
// then "." and the program that wrote it. Interface names may hold dots
// (VLANs), so the longest adapter name that fits wins.
NetAdapter* recordOwner(std::vector<NetAdapter>& adapters, const std::string& record) {
    NetAdapter* owner = nullptr;
    for (NetAdapter& a : adapters) {
        const bool fits = record == a.name || record.rfind(a.name + ".", 0) == 0;
        // With adapters "eth0" and "eth0.100", the record "eth0.100.dhclient" fits both and goes
        // to the longer name.
        if (fits && (!owner || a.name.size() > owner->name.size())) owner = &a;
    }
    return owner;
}

// The name servers the resolver configuration keeps per interface; false
// when it keeps none for any adapter.
bool perInterfaceDns(std::vector<NetAdapter>& adapters, const AdapterSources& sources) {
    bool found = false;
    for (const std::string& folder : sources.resolvconfFolders) {
        for (const std::string& record : sortedFiles(folder)) {
            NetAdapter* a = recordOwner(adapters, record);
            if (!a) continue;
            for (const std::string& server : dnsServers(folder + "/" + record)) addUnique(a->dnsServers, server);
            // Set for any record with an owner, even one that lists no server. The caller then
            // doesn't fall back to the common list.
            found = true;
        }
    }
    for (NetAdapter& a : adapters) {
        // These files are named after the interface index, not its name. An adapter without one
        // reads as empty text and adds nothing.
        std::istringstream lines(readFile(sources.networkdLinks + "/" + std::to_string(a.index)).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("DNS=", 0) != 0) continue;
            // One line may hold several servers separated by spaces; substr(4) skips "DNS=".
            // Servers already found in a resolvconf record aren't added twice.
            for (const std::string& server : words(line.substr(4))) addUnique(a.dnsServers, server);
            found = true;
        }
    }
    return found;
}

// One lease of dhclient's lease file.
struct Lease {
    std::string interface;
    std::string server;
    // The defaults stand for missing lines: -1 keeps the start of the lease from being computed,
    // and an expiry of 0 counts as expired.
    std::int64_t leaseTime = -1;
    std::int64_t expires = 0;
};

// "expire 4 2024/01/11 00:00:00" (UTC), "expire epoch 1704931200" or
// "expire never"; 0 when unreadable.
std::int64_t leaseExpiry(const std::vector<std::string>& w) {
    // The largest value stands for a lease without end, so it passes the expiry test like any
    // later time.
    if (w.size() >= 2 && w[1] == "never") return std::numeric_limits<std::int64_t>::max();
    try {
        if (w.size() >= 3 && w[1] == "epoch") return std::stoll(w[2]);
        if (w.size() < 4) return 0;
        std::tm t{};
        // w[1], the day of the week, isn't needed. All six numbers must be read, or the date
        // counts as unreadable.
        if (std::sscanf((w[2] + " " + w[3]).c_str(), "%d/%d/%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                        &t.tm_min, &t.tm_sec) != 6)
            return 0;
        // tm counts years from 1900 and months from 0, so 2024/01 becomes 124 and 0.
        t.tm_year -= 1900;
        t.tm_mon -= 1;
        // timegm takes the fields as UTC; mktime would shift them by the local time zone.
        return static_cast<std::int64_t>(::timegm(&t));
    } catch (...) {
        return 0;
    }
}

std::vector<Lease> dhclientLeases(const std::string& folder) {
    std::vector<Lease> leases;
    for (const std::string& name : sortedFiles(folder)) {
        // "dhclient6" needs its own test because it also begins with "dhclient". Those files hold
        // IPv6 leases.
        if (name.rfind("dhclient", 0) != 0 || name.rfind("dhclient6", 0) == 0 || !name.ends_with(".leases")) continue;
        std::istringstream lines(readFile(folder + "/" + name).value_or(""));
        std::optional<Lease> lease;
        for (std::string line; std::getline(lines, line);) {
            // Statements end in a semicolon that would otherwise stick to the last word, and
            // "never;" wouldn't match "never".
            std::replace(line.begin(), line.end(), ';', ' ');
            const auto w = words(line);
            if (w.empty()) continue;
            if (w[0] == "lease") {
                lease = Lease{};
            } else if (w[0] == "}") {
                // A lease is kept only once its closing brace is read, so a half-written one at
                // the end of a file is dropped.
                if (lease) leases.push_back(*lease);
                lease.reset();
            } else if (!lease) {
                continue;
            } else if (w[0] == "interface" && w.size() >= 2) {
                lease->interface = w[1];
                // The file puts the interface name in quotes, and these would spoil the comparison
                // with the adapter's name.
                std::erase(lease->interface, '"');
            } else if (w[0] == "option" && w.size() >= 3 && w[1] == "dhcp-server-identifier") {
                lease->server = w[2];
            } else if (w[0] == "option" && w.size() >= 3 && w[1] == "dhcp-lease-time") {
                try {
                    lease->leaseTime = std::stoll(w[2]);
                } catch (...) {
                }
            } else if (w[0] == "expire") {
                lease->expires = leaseExpiry(w);
            }
        }
    }
    return leases;
}

// The last lease of each adapter (dhclient appends the newest), unless it
// has expired.
void dhcpLeases(std::vector<NetAdapter>& adapters, const AdapterSources& sources) {
    // A nonzero sources.now takes the place of the system clock.
    const std::int64_t now = sources.now != 0 ? sources.now : static_cast<std::int64_t>(std::time(nullptr));
    const std::vector<Lease> leases = dhclientLeases(sources.dhclientLeases);
    for (NetAdapter& a : adapters) {
        const Lease* last = nullptr;
        for (const Lease& l : leases)
            if (l.interface == a.name) last = &l;
        // Only the last lease counts. If it has expired, the adapter gets no DHCP data, even if an
        // earlier one would still run.
        if (!last || last->expires <= now) continue;
        a.dhcp = true;
        a.dhcpServer = last->server;
        a.leaseExpires = last->expires;
        // The start is worked out backwards: an expiry of 1704931200 with a lease time of 86400
        // gives 1704844800. A lease without end has no such start.
        if (last->leaseTime >= 0 && last->expires != std::numeric_limits<std::int64_t>::max())
            a.leaseObtained = last->expires - last->leaseTime;
    }
}

}  // namespace

int interfaceAddresses(InterfaceAddresses& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return errno;
    for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        // getifaddrs also lists interfaces without an address and those of other families. An
        // interface with several IPv4 addresses gives one pair for each.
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
    // out is already cleared, so this error leaves an empty list.
    if (ec) return ec.value();
    // Both tables are read once, before the loop, and serve all adapters.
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
        // A failed lookup goes into ec and counts as not wireless.
        a.ifType = interfaceType(arpType, fs::exists(folder + "/wireless", ec) || fs::exists(folder + "/phy80211", ec));
        a.hardwareAddress = hardwareBytes(firstLine(folder + "/address"));
        for (const auto& [iface, address] : addresses)
            if (iface == name) a.ipv4.push_back(address);
        for (const auto& [iface, gateway] : gateways)
            if (iface == name) a.gateways.push_back(gateway);
        a.operStatus = operStatus(firstLine(folder + "/operstate"));
        a.mtu = numberIn(folder + "/mtu", 0);
        // Megabits per second; a link that is down, or a driver that knows
        // no speed, answers an error or -1.
        a.linkSpeed = std::uint64_t{numberIn(folder + "/speed", 0)} * 1000000u;
        out.push_back(std::move(a));
    }
    // Adapters whose index couldn't be read have 0 and come first, in the order the folder gave
    // them.
    std::stable_sort(out.begin(), out.end(),
                     [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });
    // All or nothing: once one adapter has servers of its own, the others don't receive the common
    // list.
    if (!perInterfaceDns(out, sources))
        for (NetAdapter& a : out) a.dnsServers = dns;
    dhcpLeases(out, sources);
    return 0;
}

int netAdapters(std::vector<NetAdapter>& out) {
    InterfaceAddresses addresses;
    if (const int error = interfaceAddresses(addresses); error != 0) {
        // The other overload, which clears the list itself, isn't reached on this path.
        out.clear();
        return error;
    }
    return netAdapters(out, AdapterSources{}, addresses);
}

}  // namespace platform
