/*
 * Turns the adapter list a query function delivers into flat rows and prints those rows as text
 * lines. AdaptorReport drives the path: GetAdaptors runs the query and maps its adapters through
 * rowOf, then ReportRows writes the lines of the chosen layout. A failed query or an empty list
 * ends as a single message line, so ReportRows is not reached from there without rows. The address
 * and mask lists of a row run in parallel, and the printing relies on that. No state is kept
 * between calls.
 */
#include "adapters/ip_helper.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <string_view>

#include "platform/file.h"

namespace adapters {
namespace {

// Interface type names 1 to 145, by the numbers of the Internet's
// interface-type registry (86 and 98 both read ISO88025).
constexpr std::array<std::string_view, 145> kTypeNames = {
    "Other",     "Reg_1822",  "HDH_1822",  "DDN_X25",   "RFC877X25", "Ethernet",  "ISO88023",  "ISO88024",  "TokenRing",
    "ISO88026",  "StarLan",   "Proteon10", "Proteon80", "HyperChnl", "FDDI",      "LAP_B",     "SDLC",      "DS1",
    "E1",        "BasicISDN", "PrimISDN",  "Prop_P2P",  "PPP",       "Loopback",  "EON",       "Eth_3MB",   "NSIP",
    "SLIP",      "Ultra",     "DS3",       "SIP",       "FrameRly",  "RS232",     "Para",      "Arcnet",    "Arcnet+",
    "ATM",       "MIO_X25",   "Sonet",     "X25_PLE",   "ISO88022",  "LocalTalk", "SMDS_DXI",  "FrmRlySrv", "V35",
    "HSSI",      "HIPPI",     "Modem",     "AAL5",      "SonetPath", "Sonet_VT",  "SMDS_ICIP", "Prop_Virt", "Prop_Mux",
    "IEEE80212", "FibreChnl", "HIPPIifce", "FrmRlyIcn", "ALanE8023", "ALanE8025", "CCT_Emul",  "FastEther", "ISDN",
    "V11",       "V36",       "G703_64K",  "G703_2MB",  "QLLC",      "FastEthFX", "Channel",   "IEEE80211", "IBM370",
    "Escon",     "DSLW",      "ISDN_S",    "ISDN_U",    "LAP_D",     "IPSwitch",  "RSRB",      "ATM_Logic", "DSO",
    "DOSBundle", "BSC",       "Async",     "CNR",       "ISO88025",  "EPLRS",     "ARAP",      "Prop_CNLS", "HostPad",
    "TermPad",   "FrmRlyMPI", "X213",      "ADSL",      "RADSL",     "SDSL",      "VDSL",      "ISO88025",  "Myrinet",
    "Voice_EM",  "Voice_FX0", "Voice_FXS", "Voice_Cap", "VOIP",      "ATM_DXI",   "ATM_FUNI",  "ATM_IMA",   "PPPMulti",
    "IpOvCDLC",  "IpOvCLAW",  "Stck2Stck", "VirtIPAdr", "MPC",       "IpOv_ATM",  "88025Fibr", "TDLC",      "GigaBit",
    "HDLC",      "LAP_F",     "V37",       "X25_MLP",   "X25_Hunt",  "TransHDLC", "InterLeav", "Fast",      "IP",
    "CATV_MACL", "CATV_DwnS", "CATV_UpSt", "A12MPP_Sw", "Tunnel",    "Coffee",    "CES",       "ATM_SubIF", "L2_VLAN",
    "L3_IPVLAN", "L3_IPXVLN", "PowerLine", "MedaiMail", "DTM",       "DCN",       "IPForward", "MSDSL",     "IEEE1394",
    "TV_RcvOly",
};

// Indexed by the value of TIF_OPER_STATUS, so the order must follow the enum. Layout 0 masks the
// index with 7, which fits exactly these eight entries.
constexpr std::array<std::string_view, 8> kOperStatusNames = {
    "IF_OPER_STATUS_NONE",        "IF_OPER_STATUS_UP",
    "IF_OPER_STATUS_DOWN",        "IF_OPER_STATUS_TESTING",
    "IF_OPER_STATUS_UNKNOWN",     "IF_OPER_STATUS_DORMANT",
    "IF_OPER_STATUS_NOT_PRESENT", "IF_OPER_STATUS_LOWER_LAYER_DOWN"};

// 45 dashes: frames the banner of layouts 1 to 5 and closes an adapter's block in layouts 1 to 3.
const std::string kSeparator(45, '-');

// The attribute lets the compiler check the arguments against the format string. A std::string
// must be passed through c_str(), since it cannot travel through the variable arguments.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf never writes past the buffer and ends it with a zero byte, so a longer result is
    // cut to 511 characters.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

const std::string& first(const std::vector<std::string>& list) {
    // Static because the function returns a reference, which must outlive the call when the list
    // is empty. In the other case the reference lives only as long as the list stays unchanged.
    static const std::string empty;
    return list.empty() ? empty : list.front();
}

// Works on its own copy and changes only the letters a to z, independent of the locale; other
// bytes pass through unchanged.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TAdaptorInfo rowOf(const platform::NetAdapter& a) {
    TAdaptorInfo r;
    r.AdapterName = a.name;
    // The query gives no separate description, so the interface name stands in. That is why the
    // filter of layout 5 matches names such as "ppp0".
    r.Description = a.name;
    // An adapter without a hardware address passes length 0 and gets the all-zero text.
    r.MacAddress = MacToText(a.hardwareAddress.data(), a.hardwareAddress.size());
    r.Index = a.index;
    r.aType = a.ifType;
    // Without an IPv4 address the two fields keep the padded zero text of their defaults.
    if (!a.ipv4.empty()) {
        r.CurrIPAddress = a.ipv4.front().address;
        r.CurrIPMask = a.ipv4.front().mask;
    }
    // Both lists grow together, so entry i of one belongs to entry i of the other. ReportRows
    // reads the masks with an index bounded by the address list alone.
    for (const platform::AdapterAddress& address : a.ipv4) {
        r.IPAddressList.push_back(address.address);
        r.IPMaskList.push_back(address.mask);
    }
    r.IPAddressTot = static_cast<std::int32_t>(r.IPAddressList.size());
    r.GatewayList = a.gateways;
    r.GatewayTot = static_cast<std::int32_t>(r.GatewayList.size());
    r.DNSServerList = a.dnsServers;
    r.DNSServerTot = static_cast<std::int32_t>(r.DNSServerList.size());
    r.CurrentDNSServer = first(r.DNSServerList);
    // Without a lease the whole block is skipped, so lease times the adapter may still carry do
    // not reach the row.
    if (a.dhcp) {
        r.DHCPEnabled = 1;
        // An empty server text is not stored; the count below then reads 0 instead of 1 with a
        // blank entry.
        if (!a.dhcpServer.empty()) r.DHCPServer = {a.dhcpServer};
        r.DHCPTot = static_cast<std::int32_t>(r.DHCPServer.size());
        // The fields hold 32 bits, as they did; a lease that never ends reads as the last second they hold.
        auto seconds = [](std::int64_t t) {
            // Negative times become 0 and times above 2147483647 become that value; 1704952800
            // passes unchanged. Clamping in 64 bits first keeps the cast within range.
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, std::numeric_limits<std::int32_t>::max()));
        };
        r.LeaseObtained = seconds(a.leaseObtained);
        r.LeaseExpires = seconds(a.leaseExpires);
    }
    r.Mtu = a.mtu;
    r.IfType = a.ifType;
    // A number beyond the last state becomes NONE: 7 stays LOWER_LAYER_DOWN, 9 turns into NONE.
    r.OperStatus = a.operStatus <= IF_OPER_STATUS_LOWER_LAYER_DOWN ? static_cast<TIF_OPER_STATUS>(a.operStatus)
                                                                   : IF_OPER_STATUS_NONE;
    // The adapter has one link speed, which serves both directions.
    r.XmitLinkSpeed = a.linkSpeed;
    r.RecvLinkSpeed = a.linkSpeed;
    return r;
}

}  // namespace

std::string TypeName(std::uint32_t type) {
    // The numbers start at 1 and the table at 0, so 6 reads entry 5, "Ethernet". Testing for 0
    // first keeps type - 1 from wrapping around.
    if (type < 1 || type > kTypeNames.size()) return "Unknown";
    return std::string(kTypeNames[type - 1]);
}

std::string MacToText(const std::uint8_t* address, std::size_t length) {
    // The pointer is tested as well as the length, because the data of an empty container may be
    // null.
    if (length == 0 || !address) return "00-00-00-00-00-00";
    std::string text;
    // Stops after eight bytes, so nine bytes give eight pairs and the last one is dropped.
    for (std::size_t i = 0; i < length && i < 8; ++i) {
        if (i > 0) text += '-';
        text += format("%02X", address[i]);
    }
    return text;
}

std::int32_t GetAdaptors(std::int32_t& count, TAdaptorRows& rows, AdapterQuery query) {
    // Cleared before the query runs, so a caller who reuses its variables finds no rows of an
    // earlier call after a failure.
    count = 0;
    rows.clear();
    std::vector<platform::NetAdapter> list;
    if (const int status = query(list); status != 0) return status;
    for (const platform::NetAdapter& a : list) rows.push_back(rowOf(a));
    count = static_cast<std::int32_t>(rows.size());
    return 0;
}

void AdaptorReport(std::uint32_t layout, const std::string& filter, std::vector<std::string>* target,
                   AdapterQuery query) {
    if (!target) return;
    std::vector<std::string>& t = *target;
    // Done before the query, so old lines vanish even when only an error text or "no entries."
    // follows.
    t.clear();
    std::int32_t count = 0;
    TAdaptorRows rows;
    // The error text becomes the sole line of the report, without the banner, whatever the layout.
    if (const std::int32_t status = GetAdaptors(count, rows, query); status != 0) {
        t.push_back(platform::errorText(status));
        return;
    }
    if (count == 0) {
        t.push_back("no entries.");
        return;
    }
    ReportRows(layout, filter, rows, t);
}

void ReportRows(std::uint32_t layout, const std::string& filter, const TAdaptorRows& rows,
                std::vector<std::string>& t) {
    // Written ahead of the loop, so layout 5 shows the banner even if no adapter matches. Lines
    // are appended here; emptying the target is left to the caller.
    if (layout >= 1 && layout <= 5) {
        t.push_back(kSeparator);
        t.push_back("- Adapter(s) Info Ver : V100R000 2013.11.27 -");
        t.push_back(kSeparator);
    }
    int c = 0;  // runs over all adapters, raised after each line that shows it
    for (const TAdaptorInfo& a : rows) {
        const std::string n = std::to_string(a.IPAddressTot);
        // The blank between the two names stays when the friendly name is empty, giving "eth0 "
        // with a trailing space.
        const std::string nameLine =
            "AdapterName   : " + format("%s %s", a.Description.c_str(), a.FriendlyName.c_str());
        const std::string indexLine = "Index         : " + format("%08x", a.Index);
        // The width is a minimum: "PPP" is padded to six characters, while "Ethernet" is printed
        // whole.
        const std::string typeLine = "Types         : " + format("%-6s", TypeName(a.aType).c_str());
        const std::string macLine = "MacAddress    : " + format("%16s", a.MacAddress.c_str());
        auto addressLine = [&](std::size_t i) { return "IpAddress [" + n + "] : " + a.IPAddressList[i]; };
        const std::size_t addresses = a.IPAddressList.size();
        switch (layout) {
            case 0: {
                t.push_back(a.AdapterName + "|" + a.Description + "|" + a.FriendlyName);
                // Columns: index, type, hardware address, DHCP flag, first gateway, DHCP server,
                // WINS server, DNS server and state. Missing servers leave 16 blanks, so the
                // columns stay in place. The state name is copied into a std::string because a
                // string_view has no c_str(); the copy lives until the line is pushed. The mask
                // keeps the index inside the table for rows a caller filled itself.
                t.push_back(format("%8.8x|%-6s|%16s|%2d|%16s|%16s|%16s|%16s|%-30s", a.Index, TypeName(a.aType).c_str(),
                                   a.MacAddress.c_str(), static_cast<int>(a.DHCPEnabled), first(a.GatewayList).c_str(),
                                   first(a.DHCPServer).c_str(), first(a.PrimWINSServer).c_str(),
                                   first(a.DNSServerList).c_str(),
                                   std::string(kOperStatusNames[a.OperStatus & 7]).c_str()));
                // The test uses the stored total while the loop uses the list size, so rows built
                // by hand must keep the two equal.
                if (a.IPAddressTot > 0) {
                    std::string line = n + " IP Addresse(s): ";
                    for (std::size_t i = 0; i < addresses; ++i)
                        line += a.IPAddressList[i] + "/" + a.IPMaskList[i] + " | ";
                    t.push_back(line);
                }
                t.push_back("  ");
                break;
            }
            case 1:
                t.push_back(nameLine);
                t.push_back(indexLine);
                t.push_back(typeLine);
                t.push_back(macLine);
                // Gateway and DNS server appear only in this branch; an adapter with fixed
                // addresses shows just "no", even if its row holds both.
                if (a.DHCPEnabled != 0) {
                    t.push_back("DHCPEnabled   : yes");
                    t.push_back("GatewayList   : " + first(a.GatewayList));
                    t.push_back("DHCPServer    : " + first(a.DHCPServer));
                    t.push_back("PrimWinServer : " + first(a.PrimWINSServer));
                    t.push_back("DNSServerList : " + first(a.DNSServerList));
                } else {
                    t.push_back("DHCPEnabled   : no");
                }
                for (std::size_t i = 0; i < addresses; ++i) {
                    t.push_back(addressLine(i));
                    t.push_back("Netmask   [" + n + "] : " + a.IPMaskList[i]);
                }
                t.push_back(kSeparator);
                break;
            case 2:
                t.push_back(nameLine);
                t.push_back(indexLine);
                t.push_back(typeLine);
                t.push_back(macLine);
                t.push_back(kSeparator);
                break;
            case 3:
                t.push_back(nameLine);
                t.push_back(indexLine);
                t.push_back(typeLine);
                for (std::size_t i = 0; i < addresses; ++i) t.push_back(addressLine(i));
                t.push_back(kSeparator);
                break;
            case 4:
                for (std::size_t i = 0; i < addresses; ++i) {
                    // Unset addresses are skipped before the counter moves, so the shown numbers
                    // have no gaps.
                    if (a.IPAddressList[i] == "0.0.0.0") continue;
                    t.push_back("IpAddress [" + n + "] : " + format("<%d> %s", c++, a.IPAddressList[i].c_str()));
                }
                break;
            case 5:
                // The break leaves the switch, not the loop, so later adapters are still compared
                // and several matches would all be listed. The whole description must match, not a
                // part of it.
                if (upper(a.Description) != upper(filter)) break;
                for (std::size_t i = 0; i < addresses; ++i) t.push_back(addressLine(i));
                break;
            case 6:
                for (std::size_t i = 0; i < addresses; ++i) {
                    if (a.IPAddressList[i] == "0.0.0.0") continue;
                    // The counter rises for the name line and again for the address line: eth0
                    // takes <0> and <1>, ppp0 then <2> and <3>.
                    t.push_back("AdapterName   : " +
                                format("<%d> %s %s", c++, a.Description.c_str(), a.FriendlyName.c_str()));
                    t.push_back("IpAddress [" + n + "] : " + format("<%d> %s", c++, a.IPAddressList[i].c_str()));
                }
                break;
            case 7:
                for (std::size_t i = 0; i < addresses; ++i) {
                    if (a.IPAddressList[i] == "0.0.0.0") continue;
                    // The number counts printed addresses and has nothing to do with the adapter's
                    // name: the address of ppp0 comes out as "Eth1" after the one of eth0.
                    t.push_back("Eth" + std::to_string(c++) + " : " + a.IPAddressList[i]);
                }
                break;
            // Layouts from 8 up write nothing, and the banner test above leaves them out too.
            default: break;
        }
    }
}

}  // namespace adapters
