// The adapter list from adapter, route and resolver files of a test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/net_adapters.h"
#include "vela_testing/temp_dir.h"

namespace {

using platform::NetAdapter;

// Lays out one adapter as sysfs does: a folder by its name, with one value and a newline in each
// file. Wireless is told by a folder's existence, not by a value. An ASSERT that fails in here
// ends only this helper, and the calling test goes on with its failure recorded.
void adapter(const std::string& root, const std::string& name, const char* type, const char* index, const char* address,
             bool wireless = false) {
    const std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::writeFile(folder + "/type", std::string(type) + "\n"));
    ASSERT_TRUE(platform::writeFile(folder + "/ifindex", std::string(index) + "\n"));
    ASSERT_TRUE(platform::writeFile(folder + "/address", std::string(address) + "\n"));
    if (wireless) std::filesystem::create_directories(folder + "/wireless");
}

// Sources that all lie in the test's folder (missing ones read as empty).
platform::AdapterSources sourcesIn(const vela_testing::TempDir& dir) {
    platform::AdapterSources s;
    s.sysClassNet = dir.file("net");
    s.routeTable = dir.file("route");
    s.resolvConf = dir.file("resolv.conf");
    s.resolvconfFolders = {dir.file("resolvconf/interface"), dir.file("resolvconf/interfaces")};
    s.networkdLinks = dir.file("netif/links");
    s.dhclientLeases = dir.file("dhcp");
    // A fixed present time makes the lease checks independent of the day the tests run.
    s.now = 1704880000;  // 2024-01-10 09:46:40 UTC
    return s;
}

// Creates the parent folders first, so a test can name a nested file directly. Like adapter(), a
// failed ASSERT returns from here and not from the test.
void put(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(platform::writeFile(path, text));
}

TEST(NetAdapters, FromTheSystemsFiles) {
    vela_testing::TempDir dir;
    const std::string sys = dir.file("net");
    // Loopback gets a folder and an address like the others, yet the list below has three entries
    // and no "lo".
    adapter(sys, "lo", "772", "1", "00:00:00:00:00:00");
    adapter(sys, "wlan0", "1", "3", "00:0a:95:9d:68:16", true);
    // Written after wlan0 but expected before it: the list follows the interface index (2, 3, 4),
    // not the order of creation.
    adapter(sys, "eth0", "1", "2", "02:42:AC:11:00:02");
    adapter(sys, "tun0", "65534", "4", "");
    // The kernel prints route addresses as hex of a little-endian word, so 0101A8C0 holds the
    // bytes C0 A8 01 01, which is 192.168.1.1. Flags 0003 mark a route that is up and has a
    // gateway, 0001 one that is only up.
    ASSERT_TRUE(platform::writeFile(dir.file("route"),
                                    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n"
                                    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n"
                                    "wlan0\t00000000\t00000000\t0001\t0\t0\t600\t00000000\n"));
    ASSERT_TRUE(platform::writeFile(dir.file("resolv.conf"),
                                    "# generated\nsearch example\nnameserver 192.168.1.1\nnameserver 9.9.9.9\n"));
    // The two eth0 entries are apart on purpose: addresses are gathered by name, and both must
    // reach the same adapter in this order.
    const platform::InterfaceAddresses addresses = {
        {"eth0", {"192.168.1.20", "255.255.255.0"}},
        {"lo", {"127.0.0.1", "255.0.0.0"}},
        {"eth0", {"10.0.0.5", "255.0.0.0"}},
    };
    std::vector<NetAdapter> list;
    ASSERT_EQ(platform::netAdapters(list, sourcesIn(dir), addresses), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "eth0");
    EXPECT_EQ(list[0].index, 2u);
    // The interface type is translated: "1" in the file becomes 6 here, the same "1" with a
    // wireless folder becomes 71, and "65534" becomes 131.
    EXPECT_EQ(list[0].ifType, 6u);
    EXPECT_EQ(list[0].hardwareAddress, (std::vector<std::uint8_t>{0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}));
    ASSERT_EQ(list[0].ipv4.size(), 2u);
    EXPECT_EQ(list[0].ipv4[1].address, "10.0.0.5");
    EXPECT_EQ(list[0].ipv4[1].mask, "255.0.0.0");
    EXPECT_EQ(list[0].gateways, std::vector<std::string>{"192.168.1.1"});
    // No source of servers by interface exists in this test, so the adapter gets the global list
    // in file order.
    EXPECT_EQ(list[0].dnsServers, (std::vector<std::string>{"192.168.1.1", "9.9.9.9"}));
    EXPECT_EQ(list[1].name, "wlan0");
    EXPECT_EQ(list[1].ifType, 71u);
    EXPECT_TRUE(list[1].gateways.empty());  // a route without the gateway flag
    EXPECT_TRUE(list[1].ipv4.empty());
    EXPECT_EQ(list[2].name, "tun0");
    EXPECT_EQ(list[2].ifType, 131u);
    // An empty address file gives no bytes at all rather than six zeros.
    EXPECT_TRUE(list[2].hardwareAddress.empty());
}

TEST(NetAdapters, StateMtuAndSpeedAsTheDriverReportsThem) {
    vela_testing::TempDir dir;
    adapter(dir.file("net"), "eth0", "1", "2", "02:42:ac:11:00:02");
    adapter(dir.file("net"), "wlan0", "1", "3", "00:0a:95:9d:68:16", true);
    adapter(dir.file("net"), "tun0", "65534", "4", "");
    put(dir.file("net/eth0/operstate"), "up\n");
    put(dir.file("net/eth0/mtu"), "1500\n");
    put(dir.file("net/eth0/speed"), "1000\n");
    put(dir.file("net/wlan0/operstate"), "dormant\n");
    put(dir.file("net/wlan0/mtu"), "2304\n");
    put(dir.file("net/wlan0/speed"), "-1\n");  // link down
    put(dir.file("net/tun0/operstate"), "lowerlayerdown\n");
    std::vector<NetAdapter> list;
    ASSERT_EQ(platform::netAdapters(list, sourcesIn(dir), {}), 0);
    ASSERT_EQ(list.size(), 3u);
    // The state words become numbers: "up" is 1, "dormant" is 5 and "lowerlayerdown" is 7.
    EXPECT_EQ(list[0].operStatus, 1u);
    EXPECT_EQ(list[0].mtu, 1500u);
    // The driver's speed is in megabits per second and the result in bits: 1000 * 1,000,000 =
    // 1,000,000,000. The -1 of wlan0 must end as 0 and not as a huge unsigned number.
    EXPECT_EQ(list[0].linkSpeed, 1000000000u);
    EXPECT_EQ(list[1].operStatus, 5u);
    EXPECT_EQ(list[1].mtu, 2304u);
    EXPECT_EQ(list[1].linkSpeed, 0u);
    EXPECT_EQ(list[2].operStatus, 7u);
    // tun0 has no mtu file, which reads as 0 and does not fail the whole list.
    EXPECT_EQ(list[2].mtu, 0u);
}

TEST(NetAdapters, DnsServersByInterfaceWhereTheResolverKeepsThem) {
    vela_testing::TempDir dir;
    adapter(dir.file("net"), "eth0", "1", "2", "02:42:ac:11:00:02");
    adapter(dir.file("net"), "eth0.100", "1", "5", "02:42:ac:11:00:02");
    adapter(dir.file("net"), "wlan0", "1", "3", "00:0a:95:9d:68:16", true);
    adapter(dir.file("net"), "tun0", "65534", "4", "");
    put(dir.file("resolv.conf"), "nameserver 9.9.9.9\n");
    put(dir.file("resolvconf/interface/eth0.dhclient"), "domain example\nnameserver 10.1.1.1\n");
    // This name also begins with "eth0.", so matching by that prefix alone would hand these
    // servers to eth0 as well. The adapter name must be matched up to the last part, which names
    // the program that supplied the servers.
    put(dir.file("resolvconf/interface/eth0.100.dhclient"), "nameserver 10.2.2.2\nnameserver 10.1.1.1\n");
    // These files are named by interface index, so "3" belongs to wlan0. Its servers stand on one
    // DNS= line, separated by spaces.
    put(dir.file("netif/links/3"),
        "# This is private data. Do not parse.\nADMIN_STATE=configured\nDNS=10.3.3.3 10.3.3.4\n");
    std::vector<NetAdapter> list;
    ASSERT_EQ(platform::netAdapters(list, sourcesIn(dir), {}), 0);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "eth0");
    EXPECT_EQ(list[0].dnsServers, std::vector<std::string>{"10.1.1.1"});
    EXPECT_EQ(list[1].name, "wlan0");
    EXPECT_EQ(list[1].dnsServers, (std::vector<std::string>{"10.3.3.3", "10.3.3.4"}));
    EXPECT_EQ(list[2].name, "tun0");
    EXPECT_TRUE(list[2].dnsServers.empty());  // the global list is nobody's once interfaces have their own
    EXPECT_EQ(list[3].name, "eth0.100");
    EXPECT_EQ(list[3].dnsServers, (std::vector<std::string>{"10.2.2.2", "10.1.1.1"}));
}

TEST(NetAdapters, TheDhcpClientsCurrentLeaseOfEachAdapter) {
    vela_testing::TempDir dir;
    adapter(dir.file("net"), "eth0", "1", "2", "02:42:ac:11:00:02");
    adapter(dir.file("net"), "wlan0", "1", "3", "00:0a:95:9d:68:16", true);
    adapter(dir.file("net"), "eth1", "1", "4", "02:42:ac:11:00:03");
    // The first lease ended at 08:00, before the fixed time of 09:46:40, and the second runs until
    // the next morning, so server and times must come from the second. Its options also stand in
    // another order, which must not matter.
    put(dir.file("dhcp/dhclient.eth0.leases"),
        "lease {\n  interface \"eth0\";\n  fixed-address 192.168.1.20;\n"
        "  option dhcp-server-identifier 192.168.1.1;\n  option dhcp-lease-time 3600;\n"
        "  expire 3 2024/01/10 08:00:00;\n}\n"
        "lease {\n  interface \"eth0\";\n  fixed-address 192.168.1.20;\n"
        "  option dhcp-lease-time 86400;\n  option dhcp-server-identifier 192.168.1.254;\n"
        "  renew 3 2024/01/10 20:00:00;\n  expire 4 2024/01/11 06:00:00;\n}\n");
    // This file serves several adapters, so the interface line inside each lease decides whose it
    // is. Against the fixed time 1704880000, the wlan0 lease ended 10,000 seconds ago and the eth1
    // lease has 300 seconds left.
    put(dir.file("dhcp/dhclient.leases"),
        "lease {\n  interface \"wlan0\";\n  option dhcp-server-identifier 10.0.0.1;\n"
        "  expire epoch 1704870000; # expired\n}\n"
        "lease {\n  interface \"eth1\";\n  option dhcp-server-identifier 172.16.0.1;\n"
        "  option dhcp-lease-time 600;\n  expire epoch 1704880300;\n}\n");
    // A DHCPv6 file for the same adapter, with neither server nor times. It must not displace the
    // IPv4 lease of eth1.
    put(dir.file("dhcp/dhclient6.eth1.leases"), "lease6 {\n  interface \"eth1\";\n}\n");
    std::vector<NetAdapter> list;
    ASSERT_EQ(platform::netAdapters(list, sourcesIn(dir), {}), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_TRUE(list[0].dhcp);
    EXPECT_EQ(list[0].dhcpServer, "192.168.1.254");
    EXPECT_EQ(list[0].leaseExpires, 1704952800);  // 2024-01-11 06:00:00 UTC
    // The start is not read from the file but derived, as expiry minus lease time: 1704952800 -
    // 86400 = 1704866400.
    EXPECT_EQ(list[0].leaseObtained, 1704952800 - 86400);
    EXPECT_FALSE(list[1].dhcp);  // wlan0: its lease has expired
    EXPECT_EQ(list[1].leaseExpires, 0);
    EXPECT_TRUE(list[2].dhcp);
    EXPECT_EQ(list[2].dhcpServer, "172.16.0.1");
    // 1704880300 - 600 = 1704879700, which is 300 seconds before the fixed time.
    EXPECT_EQ(list[2].leaseObtained, 1704879700);
}

TEST(NetAdapters, AMissingAdapterFolderIsAnError) {
    // The list starts with one entry, so the last check shows that a failed call empties it and
    // leaves no old adapters behind.
    std::vector<NetAdapter> list{NetAdapter{}};
    EXPECT_NE(platform::netAdapters(list, {"/nonexistent/net", "/nonexistent/route", "/nonexistent/resolv"}, {}), 0);
    EXPECT_TRUE(list.empty());
}

TEST(NetAdapters, TheMachinesOwn) {
    // In a test's network namespace only loopback may exist: the list may
    // be empty, but it is read without an error.
    platform::InterfaceAddresses addresses;
    EXPECT_EQ(platform::interfaceAddresses(addresses), 0);
    std::vector<NetAdapter> list;
    EXPECT_EQ(platform::netAdapters(list), 0);
    // With an empty list this loop checks nothing, which lets the test pass where loopback is the
    // only interface.
    for (const NetAdapter& a : list) EXPECT_NE(a.name, "lo");
}

}  // namespace
