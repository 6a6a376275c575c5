// The adapter report's eight layouts on a fixed adapter list.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

#include "adapters/ip_helper.h"

namespace {

using Lines = std::vector<std::string>;

// Two adapters: an Ethernet card with two addresses (one of them unset)
// and a gateway, and a PPP link with one address.
int twoAdapters(std::vector<platform::NetAdapter>& out) {
    out.clear();
    platform::NetAdapter eth;
    eth.name = "eth0";
    // Chosen with a hexadecimal letter, so the expected "0000001a" pins lower-case digits and the
    // padding to eight.
    eth.index = 0x1A;
    eth.ifType = 6;
    eth.hardwareAddress = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16};
    // The unset second address separates the layouts: 0, 1 and 3 print it, 4, 6 and 7 skip it, and
    // the total stays 2 in all of them.
    eth.ipv4 = {{"10.0.0.5", "255.0.0.0"}, {"0.0.0.0", "0.0.0.0"}};
    eth.gateways = {"10.0.0.1"};
    // Two servers, so the tests can tell the first entry, which is printed, from the total.
    eth.dnsServers = {"10.0.0.2", "10.0.0.3"};
    platform::NetAdapter ppp;
    // No hardware address, gateway or DNS server is set here, which brings out the all-zero
    // address text and the blank columns of layout 0.
    ppp.name = "ppp0";
    ppp.index = 3;
    ppp.ifType = 23;
    ppp.ipv4 = {{"192.168.1.2", "255.255.255.0"}};
    out = {eth, ppp};
    return 0;
}
// Success with an empty list, which the report must tell apart from a failure.
int noAdapters(std::vector<platform::NetAdapter>& out) {
    out.clear();
    return 0;
}
// Any status other than 0 counts as a failure; EACCES has a known message text to compare with.
int failing(std::vector<platform::NetAdapter>& out) {
    out.clear();
    return EACCES;
}

// Built anew because the separator of the code under test is local to its own source file. It must
// stand before kBanner, which copies it during initialization.
const std::string kSep(45, '-');
const Lines kBanner = {kSep, "- Adapter(s) Info Ver : V100R000 2013.11.27 -", kSep};

// Takes the lines by value, so the banner goes into a copy that is handed back.
Lines withBanner(Lines lines) {
    lines.insert(lines.begin(), kBanner.begin(), kBanner.end());
    return lines;
}

// One row of the table below. The name becomes the suffix of the test's name, so it must be unique
// and consist of letters, digits or underscores.
struct LayoutCase {
    const char* name;
    std::uint32_t layout;
    const char* filter;
    Lines lines;
};
// GoogleTest finds this overload through the type's namespace and prints the short name instead of
// the raw contents of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class AdapterReportLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(AdapterReportLayout, LinesOfTheFixedList) {
    // The old line must be gone afterwards; comparing the whole vector also catches extra, missing
    // or reordered lines.
    Lines out{"old line"};
    adapters::AdaptorReport(GetParam().layout, GetParam().filter, &out, twoAdapters);
    EXPECT_EQ(out, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, AdapterReportLayout,
    ::testing::Values(
        LayoutCase{"Layout0",
                   0,
                   "",
                   {"eth0|eth0|",
                    "0000001a|Ethernet|00-0A-95-9D-68-16| 0|        10.0.0.1|                |                |  "
                    "      10.0.0.2|IF_OPER_STATUS_NONE           ",
                    "2 IP Addresse(s): 10.0.0.5/255.0.0.0 | 0.0.0.0/0.0.0.0 | ", "  ", "ppp0|ppp0|",
                    "00000003|PPP   |00-00-00-00-00-00| 0|                |                |                |  "
                    "              |IF_OPER_STATUS_NONE           ",
                    "1 IP Addresse(s): 192.168.1.2/255.255.255.0 | ", "  "}},
        LayoutCase{"Layout1", 1, "",
                   withBanner({"AdapterName   : eth0 ", "Index         : 0000001a", "Types         : Ethernet",
                               "MacAddress    : 00-0A-95-9D-68-16", "DHCPEnabled   : no", "IpAddress [2] : 10.0.0.5",
                               "Netmask   [2] : 255.0.0.0", "IpAddress [2] : 0.0.0.0", "Netmask   [2] : 0.0.0.0", kSep,
                               "AdapterName   : ppp0 ", "Index         : 00000003", "Types         : PPP   ",
                               "MacAddress    : 00-00-00-00-00-00", "DHCPEnabled   : no", "IpAddress [1] : 192.168.1.2",
                               "Netmask   [1] : 255.255.255.0", kSep})},
        LayoutCase{
            "Layout2", 2, "",
            withBanner({"AdapterName   : eth0 ", "Index         : 0000001a", "Types         : Ethernet",
                        "MacAddress    : 00-0A-95-9D-68-16", kSep, "AdapterName   : ppp0 ", "Index         : 00000003",
                        "Types         : PPP   ", "MacAddress    : 00-00-00-00-00-00", kSep})},
        LayoutCase{
            "Layout3", 3, "",
            withBanner({"AdapterName   : eth0 ", "Index         : 0000001a", "Types         : Ethernet",
                        "IpAddress [2] : 10.0.0.5", "IpAddress [2] : 0.0.0.0", kSep, "AdapterName   : ppp0 ",
                        "Index         : 00000003", "Types         : PPP   ", "IpAddress [1] : 192.168.1.2", kSep})},
        LayoutCase{"Layout4", 4, "", withBanner({"IpAddress [2] : <0> 10.0.0.5", "IpAddress [1] : <1> 192.168.1.2"})},
        LayoutCase{"Layout5", 5, "PPP0", withBanner({"IpAddress [1] : 192.168.1.2"})},
        LayoutCase{"Layout5NoMatch", 5, "wlan0", kBanner},
        LayoutCase{"Layout6",
                   6,
                   "",
                   {"AdapterName   : <0> eth0 ", "IpAddress [2] : <1> 10.0.0.5", "AdapterName   : <2> ppp0 ",
                    "IpAddress [1] : <3> 192.168.1.2"}},
        LayoutCase{"Layout7", 7, "", {"Eth0 : 10.0.0.5", "Eth1 : 192.168.1.2"}}, LayoutCase{"Layout8", 8, "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the row by hand and calls ReportRows directly, since rows made from the adapter list have
// no friendly name. This covers the name line with both parts filled.
TEST(AdapterReport, DhcpAdapterShowsItsServers) {
    adapters::TAdaptorInfo a;
    a.Description = "Intel Ethernet";
    a.FriendlyName = "LAN";
    a.Index = 7;
    a.aType = 6;
    a.MacAddress = "00-0A-95-9D-68-16";
    a.DHCPEnabled = 1;
    a.GatewayList = {"10.0.0.1"};
    a.DHCPServer = {"10.0.0.9"};
    a.DNSServerList = {"10.0.0.2"};
    // Set by hand because the bracketed number comes from this field, not from the list's size.
    // The other totals stay 0, as layout 1 does not print them.
    a.IPAddressTot = 1;
    a.IPAddressList = {"10.0.0.5"};
    a.IPMaskList = {"255.0.0.0"};
    Lines out;
    adapters::ReportRows(1, "", {a}, out);
    // The WINS list was left empty, so its label is expected with nothing behind it.
    EXPECT_EQ(out,
              withBanner({"AdapterName   : Intel Ethernet LAN", "Index         : 00000007", "Types         : Ethernet",
                          "MacAddress    : 00-0A-95-9D-68-16", "DHCPEnabled   : yes", "GatewayList   : 10.0.0.1",
                          "DHCPServer    : 10.0.0.9", "PrimWinServer : ", "DNSServerList : 10.0.0.2",
                          "IpAddress [1] : 10.0.0.5", "Netmask   [1] : 255.0.0.0", kSep}));
}

// Both cases ask for layout 1, which normally starts with the banner, and expect the message line
// alone.
TEST(AdapterReport, NoAdaptersAndFailures) {
    Lines out{"old"};
    adapters::AdaptorReport(1, "", &out, noAdapters);
    EXPECT_EQ(out, Lines{"no entries."});
    // Uses the same vector again, so the earlier "no entries." must be cleared on the failure path
    // too.
    adapters::AdaptorReport(1, "", &out, failing);
    EXPECT_EQ(out, Lines{"Permission denied"});
    adapters::AdaptorReport(1, "", nullptr, twoAdapters);  // no target: nothing happens
}

TEST(AdapterReport, RowsFromTheAdapterList) {
    // Starts at a value no result can have, which proves that the call writes the count.
    std::int32_t count = -1;
    adapters::TAdaptorRows rows;
    // These two stop the test on failure, so the rows are not indexed unless there are two of
    // them.
    ASSERT_EQ(adapters::GetAdaptors(count, rows, twoAdapters), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(rows[0].CurrIPAddress, "10.0.0.5");
    EXPECT_EQ(rows[0].GatewayTot, 1);
    EXPECT_EQ(rows[0].DNSServerTot, 2);
    EXPECT_EQ(rows[0].CurrentDNSServer, "10.0.0.2");
    EXPECT_EQ(rows[0].DHCPEnabled, 0u);
    EXPECT_EQ(rows[1].CurrIPMask, "255.255.255.0");
    // The rows are still filled from the first call; after the failure both count and rows must be
    // empty.
    EXPECT_EQ(adapters::GetAdaptors(count, rows, failing), EACCES);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(rows.empty());
}

int stateAndLease(std::vector<platform::NetAdapter>& out) {
    out.clear();
    platform::NetAdapter eth;
    eth.name = "eth0";
    eth.index = 2;
    eth.ifType = 6;
    eth.ipv4 = {{"192.168.1.20", "255.255.255.0"}};
    eth.gateways = {"192.168.1.1"};
    eth.dnsServers = {"192.168.1.1"};
    // The highest state in the list, so it checks the upper edge of the range and the last entry
    // of the name table.
    eth.operStatus = 7;
    eth.mtu = 1500;
    eth.linkSpeed = 1000000000;
    eth.dhcp = true;
    eth.dhcpServer = "192.168.1.254";
    // The two times lie 86400 seconds, one day, apart, and both fit into 32 bits, so they must
    // arrive unclamped.
    eth.leaseObtained = 1704866400;
    eth.leaseExpires = 1704952800;
    platform::NetAdapter odd;
    odd.name = "odd0";
    odd.operStatus = 9;             // no state of the list
    odd.leaseExpires = 1704952800;  // without a lease the times stay 0
    out = {eth, odd};
    return 0;
}

// The first adapter has a lease and a valid state, the second has neither, so both sides of the
// conversion are checked in one list.
TEST(AdapterReport, RowsCarryStateMtuSpeedsAndTheLease) {
    std::int32_t count = 0;
    adapters::TAdaptorRows rows;
    ASSERT_EQ(adapters::GetAdaptors(count, rows, stateAndLease), 0);
    ASSERT_EQ(count, 2);
    const adapters::TAdaptorInfo& a = rows[0];
    EXPECT_EQ(a.OperStatus, adapters::IF_OPER_STATUS_LOWER_LAYER_DOWN);
    EXPECT_EQ(a.Mtu, 1500u);
    EXPECT_EQ(a.IfType, 6u);
    EXPECT_EQ(a.XmitLinkSpeed, 1000000000u);
    EXPECT_EQ(a.RecvLinkSpeed, 1000000000u);
    EXPECT_EQ(a.DHCPEnabled, 1u);
    EXPECT_EQ(a.DHCPTot, 1);
    EXPECT_EQ(a.DHCPServer, Lines{"192.168.1.254"});
    EXPECT_EQ(a.LeaseObtained, 1704866400);
    EXPECT_EQ(a.LeaseExpires, 1704952800);
    // The WINS fields have no source in the adapter list and must keep their zero defaults.
    EXPECT_EQ(a.HaveWINS, 0);
    EXPECT_EQ(a.PrimWINSTot, 0);
    EXPECT_EQ(rows[1].OperStatus, adapters::IF_OPER_STATUS_NONE);
    EXPECT_EQ(rows[1].DHCPEnabled, 0u);
    EXPECT_EQ(rows[1].LeaseExpires, 0);

    Lines out;
    adapters::AdaptorReport(0, "", &out, stateAndLease);
    // Guards the access to the second line; the first holds only the names.
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[1],
              "00000002|Ethernet|00-00-00-00-00-00| 1|     192.168.1.1|   192.168.1.254|                |"
              "     192.168.1.1|IF_OPER_STATUS_LOWER_LAYER_DOWN");
    adapters::AdaptorReport(1, "", &out, stateAndLease);
    EXPECT_EQ(out[7], "DHCPEnabled   : yes");
    EXPECT_EQ(out[9], "DHCPServer    : 192.168.1.254");
}

// Checks both ends of the type table and the numbers just outside, 0 and 146. 86 and 98 share one
// name, so a table shifted by one entry would show here.
TEST(AdapterReport, TypeNamesAndHardwareAddresses) {
    EXPECT_EQ(adapters::TypeName(1), "Other");
    EXPECT_EQ(adapters::TypeName(86), "ISO88025");
    EXPECT_EQ(adapters::TypeName(98), "ISO88025");
    EXPECT_EQ(adapters::TypeName(131), "Tunnel");
    EXPECT_EQ(adapters::TypeName(145), "TV_RcvOly");
    EXPECT_EQ(adapters::TypeName(0), "Unknown");
    EXPECT_EQ(adapters::TypeName(146), "Unknown");
    // Nine bytes, one more than is printed: the length 9 must give the same text as 8 would,
    // without the final 77.
    const std::uint8_t mac[9] = {0x00, 0x0A, 0x95, 0x9D, 0x68, 0x16, 0xFE, 0x01, 0x77};
    EXPECT_EQ(adapters::MacToText(mac, 6), "00-0A-95-9D-68-16");
    EXPECT_EQ(adapters::MacToText(mac, 9), "00-0A-95-9D-68-16-FE-01");
    // The pointer is valid here, so the length of 0 alone brings the all-zero text.
    EXPECT_EQ(adapters::MacToText(mac, 0), "00-00-00-00-00-00");
}

}  // namespace
