// The adapter list from adapter, route and resolver files of a test's own.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/net_adapters.h"
#include "vela_testing/temp_dir.h"

namespace {

using platform::NetAdapter;

void adapter(const std::string& root, const std::string& name, const char* type, const char* index,
             const char* address, bool wireless = false) {
    const std::string folder = root + "/" + name;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(platform::writeFile(folder + "/type", std::string(type) + "\n"));
    ASSERT_TRUE(platform::writeFile(folder + "/ifindex", std::string(index) + "\n"));
    ASSERT_TRUE(platform::writeFile(folder + "/address", std::string(address) + "\n"));
    if (wireless) std::filesystem::create_directories(folder + "/wireless");
}

TEST(NetAdapters, FromTheSystemsFiles) {
    vela_testing::TempDir dir;
    const std::string sys = dir.file("net");
    adapter(sys, "lo", "772", "1", "00:00:00:00:00:00");
    adapter(sys, "wlan0", "1", "3", "00:0a:95:9d:68:16", true);
    adapter(sys, "eth0", "1", "2", "02:42:AC:11:00:02");
    adapter(sys, "tun0", "65534", "4", "");
    ASSERT_TRUE(platform::writeFile(dir.file("route"),
                                    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n"
                                    "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\n"
                                    "wlan0\t00000000\t00000000\t0001\t0\t0\t600\t00000000\n"));
    ASSERT_TRUE(platform::writeFile(dir.file("resolv.conf"),
                                    "# generated\nsearch example\nnameserver 192.168.1.1\nnameserver 9.9.9.9\n"));
    const platform::InterfaceAddresses addresses = {
        {"eth0", {"192.168.1.20", "255.255.255.0"}},
        {"lo", {"127.0.0.1", "255.0.0.0"}},
        {"eth0", {"10.0.0.5", "255.0.0.0"}},
    };
    std::vector<NetAdapter> list;
    ASSERT_EQ(platform::netAdapters(list, {sys, dir.file("route"), dir.file("resolv.conf")}, addresses), 0);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "eth0");
    EXPECT_EQ(list[0].index, 2u);
    EXPECT_EQ(list[0].ifType, 6u);
    EXPECT_EQ(list[0].hardwareAddress, (std::vector<std::uint8_t>{0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}));
    ASSERT_EQ(list[0].ipv4.size(), 2u);
    EXPECT_EQ(list[0].ipv4[1].address, "10.0.0.5");
    EXPECT_EQ(list[0].ipv4[1].mask, "255.0.0.0");
    EXPECT_EQ(list[0].gateways, std::vector<std::string>{"192.168.1.1"});
    EXPECT_EQ(list[0].dnsServers, (std::vector<std::string>{"192.168.1.1", "9.9.9.9"}));
    EXPECT_EQ(list[1].name, "wlan0");
    EXPECT_EQ(list[1].ifType, 71u);
    EXPECT_TRUE(list[1].gateways.empty());  // a route without the gateway flag
    EXPECT_TRUE(list[1].ipv4.empty());
    EXPECT_EQ(list[2].name, "tun0");
    EXPECT_EQ(list[2].ifType, 131u);
    EXPECT_TRUE(list[2].hardwareAddress.empty());
}

TEST(NetAdapters, AMissingAdapterFolderIsAnError) {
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
    for (const NetAdapter& a : list) EXPECT_NE(a.name, "lo");
}

}  // namespace
