#pragma once
// The network map (record 240) as the engine keeps it, the lists derived
// from it, and the selection of the devices that receive one request.
//
// Node IDs index tables of 65 places (0 holds no node, 1..64 do). Every node
// number that comes from a scale is checked against that size before use.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/net_map_entry.h"
#include "records/telegram.h"

namespace engine {

inline constexpr int kMaxNodes = 64;
inline constexpr std::size_t kNetMapEntrySize = records::kNetMapEntrySize;
inline constexpr int kMaxDepartments = records::kNetMapDepartments;

// One map entry, 52 bytes on the wire: the records library's codec.
using records::decodeNetMapEntry;
using records::NetMapEntry;

struct NodeCountList {
    std::uint8_t count = 0;
    std::array<std::uint8_t, kMaxNodes + 1> at{};  // places 1..64
};

struct NodePair {
    std::uint8_t device = 0;
    std::uint8_t status = 0;
};

struct TargetListTable {
    std::uint8_t count = 0;
    std::array<std::uint8_t, kMaxNodes + 1> node{};
    std::array<std::uint8_t, kMaxNodes + 1> device{};
    std::array<std::uint8_t, kMaxNodes + 1> flags{};
    std::array<std::uint16_t, kMaxNodes + 1> department{};
    // Appends one target; false (nothing added) when all 64 places are taken.
    bool append(std::uint8_t nodeId, std::uint8_t dev, std::uint8_t devType, std::uint16_t dep);
};

struct NetMapTables {
    std::array<NetMapEntry, kMaxNodes + 1> NetMap{};  // by NodeID
    NodeCountList NodeList;
    std::array<std::uint8_t, kMaxNodes + 1> DeviceList{};
    struct {
        std::uint8_t count = 0;
        std::array<std::uint16_t, kMaxDepartments> at{};
    } DepartmentList;
    NodeCountList CashDeviceList;
    NodeCountList DevGList;
    std::array<NodePair, kMaxNodes + 1> NodePairTable{};
    std::array<NodePair, kMaxNodes + 1> NodeStatusTable{};
    TargetListTable TargetList;
    std::uint8_t currentNode = 0;  // node that answered the last map read
    std::uint8_t engineNode = 0;   // 250 once connections are open
    // The record-ID attributes the selection and the protocol look up: the
    // whole table from the first open on, nothing before.
    std::string_view kenIds;
};

struct Engine;

// Rebuilds DepartmentList, CashDeviceList and DevGList from the map.
void BuildNetMapLists(NetMapTables& m);

std::int32_t NetMapQuery(Engine& e, int selector, int index, int department);
int SelectTargets(Engine& e, records::Telegram& request);
int SelectForDepartment(Engine& e, int department);
int TargetRefused(const NetMapTables& m, const records::Telegram& request, int place);
int CheckID(Engine& e, const std::array<char, 11>& progNo, const records::Telegram& request);
// The country variant of a program number (characters 5..7): 370 or 0.
std::int32_t CountryVariantOf(const std::array<char, 11>& progNo);

// The device error text of a code (100..110; "Error" for others).
std::string ErrorText(int code);
// Logs a device error with id 20000 + code when log_level is 1 or more.
void LogDeviceError(Engine& e, int code, const char* module);
void WriteLog(Engine& e, std::int32_t id, const std::string& text, const char* module);

}  // namespace engine
