#pragma once
// The adapter report: the PC's network adapters with their addresses,
// masks, gateways and DNS servers, written as text lines in one of eight
// layouts (the manager's "Adapter Info" shows layout 1).
//
// Besides what the adapter list of the suite's first home gave, the rows
// carry the operational state, the MTU and the link speeds, which Linux
// knows for every adapter. Fields this system cannot fill stay empty or 0:
// WINS servers, the auto-configuration flags and the friendly name; the
// DHCP flag, server and lease times too unless the DHCP client keeps a
// lease of the adapter (platform/net_adapters.h).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net_adapters.h"

namespace adapters {

// Operational states; layout 0 prints the name.
enum TIF_OPER_STATUS : std::uint32_t {
    IF_OPER_STATUS_NONE,
    IF_OPER_STATUS_UP,
    IF_OPER_STATUS_DOWN,
    IF_OPER_STATUS_TESTING,
    IF_OPER_STATUS_UNKNOWN,
    IF_OPER_STATUS_DORMANT,
    IF_OPER_STATUS_NOT_PRESENT,
    IF_OPER_STATUS_LOWER_LAYER_DOWN,
};

// One adapter. The "first" value of a list is its first entry, empty when
// the list is.
struct TAdaptorInfo {
    std::string AdapterName;
    std::string Description;
    std::string MacAddress;
    std::uint32_t Index = 0;
    std::uint32_t aType = 0;
    std::uint32_t DHCPEnabled = 0;
    std::string CurrIPAddress = "  0.  0.  0.  0";
    std::string CurrIPMask = "  0.  0.  0.  0";
    std::int32_t IPAddressTot = 0;
    std::vector<std::string> IPAddressList;
    std::vector<std::string> IPMaskList;
    std::int32_t GatewayTot = 0;
    std::vector<std::string> GatewayList;
    std::int32_t DHCPTot = 0;
    std::vector<std::string> DHCPServer;
    std::int32_t HaveWINS = 0;
    std::int32_t PrimWINSTot = 0;
    std::vector<std::string> PrimWINSServer;
    std::int32_t SecWINSTot = 0;
    std::vector<std::string> SecWINSServer;
    std::int32_t LeaseObtained = 0;
    std::int32_t LeaseExpires = 0;
    std::uint32_t AutoConfigEnabled = 0;
    std::uint32_t AutoConfigActive = 0;
    std::string CurrentDNSServer;
    std::int32_t DNSServerTot = 0;
    std::vector<std::string> DNSServerList;
    std::string FriendlyName;
    std::uint32_t Mtu = 0;
    std::uint32_t IfType = 0;  // the interface type number, as aType
    TIF_OPER_STATUS OperStatus = IF_OPER_STATUS_NONE;
    std::uint64_t XmitLinkSpeed = 0;  // bits per second
    std::uint64_t RecvLinkSpeed = 0;
};
using TAdaptorRows = std::vector<TAdaptorInfo>;

// Where the adapters come from: the system's list, or a test's own.
using AdapterQuery = int (*)(std::vector<platform::NetAdapter>& out);

// The "Types" text of an interface type number ("Unknown" outside 1..145).
std::string TypeName(std::uint32_t type);
// Each byte as two upper-case hexadecimal digits joined by "-", at most 8
// bytes; no byte gives "00-00-00-00-00-00".
std::string MacToText(const std::uint8_t* address, std::size_t length);

// 0 with the adapters, or the system's error number.
std::int32_t GetAdaptors(std::int32_t& count, TAdaptorRows& rows, AdapterQuery query = platform::netAdapters);
// The report of `layout` into `target` (cleared first); layout 5 lists the
// adapter whose description equals `filter` (compared upper-cased).
void AdaptorReport(std::uint32_t layout, const std::string& filter, std::vector<std::string>* target,
                   AdapterQuery query = platform::netAdapters);
// The report's lines of adapters already at hand (a status of 0 and at least one row).
void ReportRows(std::uint32_t layout, const std::string& filter, const TAdaptorRows& rows,
                std::vector<std::string>& target);

}  // namespace adapters
