/*
 * Derives lookup lists from the network map and decides which nodes a telegram goes to. NodeList
 * gives the node number at each place and NetMap holds the entry under that node number, so both
 * must be filled first. SelectTargets walks the places, lets TargetRefused and CheckID judge each
 * candidate, and leaves the outcome in TargetList and NodePairTable. NetMapQuery hands out single
 * values of these shared tables by selector number. The last functions turn error codes into log
 * lines.
 */
#include "engine/net_map.h"

#include <algorithm>
#include <cstring>
#include "engine/engine.h"

#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "link_text.h"
#include "records/kenid_attributes.h"

namespace engine {
namespace {

// Entries of this group are skipped by SelectTargets and left out of DevGList.
constexpr std::uint8_t kNeverTargetGroup = 9;
// Bits of DevType, which can be combined: a value of 5 passes the tests for kFlagLbm and
// kFlagCash.
constexpr std::uint8_t kFlagLbm = 1;
constexpr std::uint8_t kFlagPp = 2;
constexpr std::uint8_t kFlagCash = 4;

// Country codes (ProgNo characters 5..7) of the variant 370.
constexpr const char* kVariantCountries[] = {"1-R", "2-J", "2-K", "1-T", "1-V", "1-W", "1-Y", "2-D", "1-S"};

// Records whose program must be a "C" type (ProgNo character 1).
constexpr std::uint16_t kCTypeRecords[] = {308, 309, 314, 315, 316, 321, 322, 323, 327};

// A mode that neither function accepts, such as 7, makes TargetRefused turn the request down.
bool isWriteMode(int mode) { return mode == 0 || mode == 1 || mode == 8; }
bool isReadMode(int mode) { return mode >= 2 && mode <= 6; }

}  // namespace

// Rows start at 1, because NetMapQuery answers index 0 with the count. A full table stays
// unchanged and gives false.
bool TargetListTable::append(std::uint8_t nodeId, std::uint8_t dev, std::uint8_t devType, std::uint16_t dep) {
    if (count >= kMaxNodes) return false;
    ++count;
    node[count] = nodeId;
    device[count] = dev;
    flags[count] = devType;
    department[count] = dep;
    return true;
}

// Rebuilds the three lists from scratch, so it has to run again after the map is read anew.
// DepartmentList is filled from index 0, the other two from index 1. A node number of 0 in
// NodeList marks a hole and is passed over.
void BuildNetMapLists(NetMapTables& m) {
    m.DepartmentList = {};
    for (int place = 1; place <= m.NodeList.count && place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& entry = m.NetMap[node];
        const int deps = std::min<int>(entry.DepCnt, kMaxDepartments);
        for (int i = 0; i < deps; ++i) {
            const std::uint16_t dep = entry.DepNo[static_cast<std::size_t>(i)];
            auto& list = m.DepartmentList;
            if (dep == 0 || list.count >= kMaxDepartments) continue;
            if (std::find(list.at.begin(), list.at.begin() + list.count, dep) != list.at.begin() + list.count) continue;
            list.at[list.count++] = dep;
        }
    }
    // Only the filled part is sorted; the unused zeros behind it would otherwise move to the
    // front.
    std::sort(m.DepartmentList.at.begin(), m.DepartmentList.at.begin() + m.DepartmentList.count);

    m.CashDeviceList = {};
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& entry = m.NetMap[node];
        if (entry.DevType & kFlagCash) m.CashDeviceList.at[++m.CashDeviceList.count] = entry.Device;
    }

    // Marking groups first and collecting them afterwards gives each group once and in ascending
    // order: groups 3, 1, 3 become 1, 3.
    std::array<bool, kMaxNodes + 1> groups{};
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& entry = m.NetMap[node];
        // The range test also guards the index into groups, since DevG comes straight from the map
        // entry.
        if (entry.State != 0 && entry.DevG != kNeverTargetGroup && entry.DevG >= 1 && entry.DevG <= kMaxNodes) {
            groups[entry.DevG] = true;
        }
    }
    m.DevGList = {};
    for (int g = 1; g <= kMaxNodes; ++g) {
        if (groups[static_cast<std::size_t>(g)]) m.DevGList.at[++m.DevGList.count] = static_cast<std::uint8_t>(g);
    }
}

// Gives 370 or 0. With '1', '-', 'R' at indexes 5 to 7 the result is 370. The length of 3 is
// passed explicitly, so progNo needs no terminator.
std::int32_t CountryVariantOf(const std::array<char, 11>& progNo) {
    const std::string code(progNo.data() + 5, 3);
    const bool variant = std::any_of(std::begin(kVariantCountries), std::end(kVariantCountries),
                                     [&](const char* c) { return code == c; });
    return variant ? 370 : 0;
}

// Returns 0 when the program fits the record and 1 when it does not. Ken 308 with 'L' at progNo[1]
// is logged and gives 1; Ken 238 is not in the list and passes with any program.
int CheckID(Engine& e, const std::array<char, 11>& progNo, const records::Telegram& request) {
    // Set before the type test, so a mismatching entry changes it too; after a selection it
    // reflects the entry checked last.
    e.config.country_variant = CountryVariantOf(progNo);
    const bool cType =
        std::find(std::begin(kCTypeRecords), std::end(kCTypeRecords), request.Ken) != std::end(kCTypeRecords);
    if (!cType || progNo[1] == 'C') return 0;
    WriteLog(e, 18000,
             linkText("Typ:L%c Ken:%05d Abt:%04d Ger:%02d OK:%d", progNo[1], request.Ken, request.Abt, request.Ger, 1),
             "ZnBase:CheckID");
    return 1;
}

// Returns 0 when the node at this place may receive the request, otherwise 1. The access mode
// picks the write or read attribute letter of the record, and the letter says which DevType bit
// the node needs. An unknown letter refuses.
int TargetRefused(const NetMapTables& m, const records::Telegram& request, int place) {
    if (place < 1 || place > kMaxNodes) return 1;
    const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
    if (node > kMaxNodes) return 1;
    const NetMapEntry& entry = m.NetMap[node];
    const int mode = request.accessMode();
    char letter;
    if (isWriteMode(mode))
        letter = records::KenIdAttribute(m.kenIds, request, 'W');
    else if (isReadMode(mode))
        letter = records::KenIdAttribute(m.kenIds, request, 'R');
    else
        return 1;  // no attribute rule for this access mode: nobody receives it
    switch (letter) {
        case 'A': return 0;
        case 'E': return (entry.DevType & kFlagLbm) ? 0 : 1;
        case 'V': return (entry.DevType & kFlagPp) ? 0 : 1;
        case 'K':
            if (!(entry.DevType & kFlagCash)) return 1;
            // Data bytes 21 and 22 are an inclusive range for the requested device number: with 10
            // and 20, Ger 15 passes and Ger 21 is refused.
            if (request.Ken == 251 && (request.Ger < request.Data[21] || request.Ger > request.Data[22])) return 1;
            return 0;
        default: return 1;
    }
}

// Replaces the previous selection and returns the number of rows in TargetList. Abt decides first,
// then Ger: a department with an optional device, one device in any department, or, with both 0,
// the whole network.
int SelectTargets(Engine& e, records::Telegram& request) {
    NetMapTables& m = e.netMap;
    m.NodePairTable = {};
    m.TargetList = {};
    const std::uint16_t abt = request.Abt;
    const std::uint8_t ger = request.Ger;
    auto take = [&](int place, const NetMapEntry& entry, std::uint8_t node, std::uint16_t dep) {
        if (TargetRefused(m, request, place) != 0) return;
        // NodePairTable is set even when CheckID rejects the program, so it can name a node that
        // has no row in TargetList.
        if (CheckID(e, entry.ProgNo, request) == 0) m.TargetList.append(node, entry.Device, entry.DevType, dep);
        m.NodePairTable[node] = {entry.Device, 0x0F};
    };
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& entry = m.NetMap[node];
        if (entry.DevG == kNeverTargetGroup) continue;
        if (abt != 0) {
            // An entry serving the department in several slots is a target
            // once per slot.
            for (std::uint16_t dep : entry.DepNo) {
                if (dep == abt && (ger == 0 || entry.Device == ger)) take(place, entry, node, abt);
            }
        } else if (ger == 0) {
            // Only this case looks at State. A request that names a department or a device also
            // reaches entries whose State is 0.
            if (entry.State != 0) take(place, entry, node, entry.DepNo[0]);
        } else if (entry.Device == ger) {
            take(place, entry, node, 0);
        }
    }
    return m.TargetList.count;
}

// Department 0 selects across the whole network, because Ger is 0 as well. The previous TargetList
// is lost.
int SelectForDepartment(Engine& e, int department) {
    records::Telegram t;
    t.Ken = 238;
    t.Steu = 2;
    t.Abt = static_cast<std::uint16_t>(department);
    t.Ger = 0;
    return SelectTargets(e, t);
}

// Selectors 1 to 3 run a new selection for the department; 4, 5, 6 and 15 read what the latest
// selection left and ignore the department. An unknown selector or an index outside the table
// gives 0.
std::int32_t NetMapQuery(Engine& e, int selector, int index, int department) {
    NetMapTables& m = e.netMap;
    const bool inTable = index >= 0 && index <= kMaxNodes;
    const auto i = static_cast<std::size_t>(inTable ? index : 0);
    switch (selector) {
        case 1:
        case 2:
        case 3: {
            SelectForDepartment(e, department);
            if (!inTable) return 0;
            if (index == 0) return m.TargetList.count;
            return selector == 1   ? m.TargetList.node[i]
                   : selector == 2 ? m.TargetList.device[i]
                                   : m.TargetList.flags[i];
        }
        case 4: return inTable ? m.TargetList.department[i] : 0;
        // NodePairTable and NodeStatusTable are indexed by node number, whereas NodeList and
        // DeviceList are indexed by place.
        case 5: return inTable ? m.NodePairTable[i].device : 0;
        case 6: return inTable ? m.NodePairTable[i].status : 0;
        case 7: return inTable ? m.NodeStatusTable[i].device : 0;
        case 8: return inTable ? m.NodeStatusTable[i].status : 0;
        case 9: return !inTable ? 0 : index == 0 ? m.NodeList.count : m.NodeList.at[i];
        case 10: return inTable ? m.DeviceList[i] : 0;
        // DepartmentList uses index 0 for its first department, so its count needs this selector
        // of its own.
        case 11: return index == 0 ? m.DepartmentList.count : 0;
        case 12:
            return index >= 0 && index < kMaxDepartments ? m.DepartmentList.at[static_cast<std::size_t>(index)] : 0;
        case 13: return !inTable ? 0 : index == 0 ? m.CashDeviceList.count : m.CashDeviceList.at[i];
        case 14: return !inTable ? 0 : index == 0 ? m.DevGList.count : m.DevGList.at[i];
        case 15: return inTable ? m.TargetList.node[i] : 0;
        default: return 0;
    }
}

std::string ErrorText(int code) {
    switch (code) {
        case 100:
        case 101:
        case 102:
        case 103:
        case 105:
        case 110: return "";
        case 104: return "Ethernet schon geffnet";
        case 106: return "Empfangs Timeout Error";
        case 107: return "Keine aktive Waage im Verbund";
        case 108: return "Sende Timeout Error";
        case 109: return "Datenpaket zu lang > 508 char";
        default: return "Error";
    }
}

// Device errors are logged under 20000 plus the code, so code 106 appears as 20106. Log level 0
// suppresses them.
void LogDeviceError(Engine& e, int code, const char* module) {
    if (e.config.log_level >= 1) writeLog(e, 20000 + code, module, ErrorText(code));
}

// Differs from writeLog in the order of its last two arguments, and applies no level test itself.
void WriteLog(Engine& e, std::int32_t id, const std::string& text, const char* module) {
    writeLog(e, id, module, text);
}

}  // namespace engine
