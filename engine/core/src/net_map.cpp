#include "engine/net_map.h"

#include <algorithm>
#include <cstring>

#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "link_text.h"
#include "platform/bytes.h"
#include "records/kenid_attributes.h"

namespace engine {
namespace {

constexpr std::uint8_t kNeverTargetGroup = 9;
constexpr std::uint8_t kFlagLbm = 1;
constexpr std::uint8_t kFlagPp = 2;
constexpr std::uint8_t kFlagCash = 4;

// Country codes (ProgNo characters 5..7) of the variant 370.
constexpr const char* kVariantCountries[] = {"1-R", "2-J", "2-K", "1-T", "1-V", "1-W", "1-Y", "2-D", "1-S"};

// Records whose program must be a "C" type (ProgNo character 1).
constexpr std::uint16_t kCTypeRecords[] = {308, 309, 314, 315, 316, 321, 322, 323, 327};

bool isWriteMode(int mode) { return mode == 0 || mode == 1 || mode == 8; }
bool isReadMode(int mode) { return mode >= 2 && mode <= 6; }

}  // namespace

NetMapTables& netMap() {
    static NetMapTables t;
    return t;
}

bool TargetListTable::append(std::uint8_t nodeId, std::uint8_t dev, std::uint8_t devType, std::uint16_t dep) {
    if (count >= kMaxNodes) return false;
    ++count;
    node[count] = nodeId;
    device[count] = dev;
    flags[count] = devType;
    department[count] = dep;
    return true;
}

NetMapEntry decodeNetMapEntry(std::span<const std::uint8_t, kNetMapEntrySize> bytes) {
    platform::ByteReader r(bytes);
    NetMapEntry e;
    e.State = r.u8();
    e.Device = r.u8();
    e.NodeID = r.u8();
    e.DepCnt = r.u8();
    for (auto& d : e.DepNo) d = r.u16le();
    e.NetMode = r.u8();
    e.FCG = r.u8();
    e.DevG = r.u8();
    const auto prog = r.bytes(e.ProgNo.size());
    std::copy(prog.begin(), prog.end(), e.ProgNo.begin());
    e.DevType = r.u8();
    e.Spare = r.u8();
    return e;
}

void BuildNetMapLists() {
    NetMapTables& m = netMap();
    m.DepartmentList = {};
    for (int place = 1; place <= m.NodeList.count && place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& e = m.NetMap[node];
        const int deps = std::min<int>(e.DepCnt, kMaxDepartments);
        for (int i = 0; i < deps; ++i) {
            const std::uint16_t dep = e.DepNo[static_cast<std::size_t>(i)];
            auto& list = m.DepartmentList;
            if (dep == 0 || list.count >= kMaxDepartments) continue;
            if (std::find(list.at.begin(), list.at.begin() + list.count, dep) != list.at.begin() + list.count) continue;
            list.at[list.count++] = dep;
        }
    }
    std::sort(m.DepartmentList.at.begin(), m.DepartmentList.at.begin() + m.DepartmentList.count);

    m.CashDeviceList = {};
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& e = m.NetMap[node];
        if (e.DevType & kFlagCash) m.CashDeviceList.at[++m.CashDeviceList.count] = e.Device;
    }

    std::array<bool, kMaxNodes + 1> groups{};
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& e = m.NetMap[node];
        if (e.State != 0 && e.DevG != kNeverTargetGroup && e.DevG >= 1 && e.DevG <= kMaxNodes) groups[e.DevG] = true;
    }
    m.DevGList = {};
    for (int g = 1; g <= kMaxNodes; ++g) {
        if (groups[static_cast<std::size_t>(g)]) m.DevGList.at[++m.DevGList.count] = static_cast<std::uint8_t>(g);
    }
}

void ApplyCountryVariant(const std::array<char, 11>& progNo) {
    const std::string code(progNo.data() + 5, 3);
    const bool variant = std::any_of(std::begin(kVariantCountries), std::end(kVariantCountries),
                                     [&](const char* c) { return code == c; });
    config().country_variant = variant ? 370 : 0;
}

int CheckID(const std::array<char, 11>& progNo, const records::Telegram& request) {
    ApplyCountryVariant(progNo);
    const bool cType = std::find(std::begin(kCTypeRecords), std::end(kCTypeRecords), request.Ken) != std::end(kCTypeRecords);
    if (!cType || progNo[1] == 'C') return 0;
    WriteLog(18000,
             linkText("Typ:L%c Ken:%05d Abt:%04d Ger:%02d OK:%d", progNo[1], request.Ken, request.Abt, request.Ger, 1),
             "ZnBase:CheckID");
    return 1;
}

int TargetRefused(const records::Telegram& request, int place) {
    const NetMapTables& m = netMap();
    if (place < 1 || place > kMaxNodes) return 1;
    const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
    if (node > kMaxNodes) return 1;
    const NetMapEntry& e = m.NetMap[node];
    const int mode = request.accessMode();
    char letter;
    if (isWriteMode(mode)) letter = records::KenIdAttribute(m.kenIds, request, 'W');
    else if (isReadMode(mode)) letter = records::KenIdAttribute(m.kenIds, request, 'R');
    else return 1;  // no attribute rule for this access mode: nobody receives it
    switch (letter) {
        case 'A': return 0;
        case 'E': return (e.DevType & kFlagLbm) ? 0 : 1;
        case 'V': return (e.DevType & kFlagPp) ? 0 : 1;
        case 'K':
            if (!(e.DevType & kFlagCash)) return 1;
            if (request.Ken == 251 && (request.Ger < request.Data[21] || request.Ger > request.Data[22])) return 1;
            return 0;
        default: return 1;
    }
}

int SelectTargets(records::Telegram& request) {
    NetMapTables& m = netMap();
    m.NodePairTable = {};
    m.TargetList = {};
    const std::uint16_t abt = request.Abt;
    const std::uint8_t ger = request.Ger;
    auto take = [&](int place, const NetMapEntry& e, std::uint8_t node, std::uint16_t dep) {
        if (TargetRefused(request, place) != 0) return;
        if (CheckID(e.ProgNo, request) == 0) m.TargetList.append(node, e.Device, e.DevType, dep);
        m.NodePairTable[node] = {e.Device, 0x0F};
    };
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0 || node > kMaxNodes) continue;
        const NetMapEntry& e = m.NetMap[node];
        if (e.DevG == kNeverTargetGroup) continue;
        if (abt != 0) {
            // An entry serving the department in several slots is a target
            // once per slot.
            for (std::uint16_t dep : e.DepNo) {
                if (dep == abt && (ger == 0 || e.Device == ger)) take(place, e, node, abt);
            }
        } else if (ger == 0) {
            if (e.State != 0) take(place, e, node, e.DepNo[0]);
        } else if (e.Device == ger) {
            take(place, e, node, 0);
        }
    }
    return m.TargetList.count;
}

int SelectForDepartment(int department) {
    records::Telegram t;
    t.Ken = 238;
    t.Steu = 2;
    t.Abt = static_cast<std::uint16_t>(department);
    t.Ger = 0;
    return SelectTargets(t);
}

std::int32_t NetMapQuery(int selector, int index, int department) {
    NetMapTables& m = netMap();
    const bool inTable = index >= 0 && index <= kMaxNodes;
    const auto i = static_cast<std::size_t>(inTable ? index : 0);
    switch (selector) {
        case 1: case 2: case 3: {
            SelectForDepartment(department);
            if (!inTable) return 0;
            if (index == 0) return m.TargetList.count;
            return selector == 1 ? m.TargetList.node[i] : selector == 2 ? m.TargetList.device[i] : m.TargetList.flags[i];
        }
        case 4: return inTable ? m.TargetList.department[i] : 0;
        case 5: return inTable ? m.NodePairTable[i].device : 0;
        case 6: return inTable ? m.NodePairTable[i].status : 0;
        case 7: return inTable ? m.NodeStatusTable[i].device : 0;
        case 8: return inTable ? m.NodeStatusTable[i].status : 0;
        case 9: return !inTable ? 0 : index == 0 ? m.NodeList.count : m.NodeList.at[i];
        case 10: return inTable ? m.DeviceList[i] : 0;
        case 11: return index == 0 ? m.DepartmentList.count : 0;
        case 12: return index >= 0 && index < kMaxDepartments ? m.DepartmentList.at[static_cast<std::size_t>(index)] : 0;
        case 13: return !inTable ? 0 : index == 0 ? m.CashDeviceList.count : m.CashDeviceList.at[i];
        case 14: return !inTable ? 0 : index == 0 ? m.DevGList.count : m.DevGList.at[i];
        case 15: return inTable ? m.TargetList.node[i] : 0;
        default: return 0;
    }
}

std::string ErrorText(int code) {
    switch (code) {
        case 100: case 101: case 102: case 103: case 105: case 110: return "";
        case 104: return "Ethernet schon geffnet";
        case 106: return "Empfangs Timeout Error";
        case 107: return "Keine aktive Waage im Verbund";
        case 108: return "Sende Timeout Error";
        case 109: return "Datenpaket zu lang > 508 char";
        default: return "Error";
    }
}

void LogDeviceError(int code, const char* module) {
    if (config().log_level >= 1) writeLog(20000 + code, module, ErrorText(code));
}

void WriteLog(std::int32_t id, const std::string& text, const char* module) { writeLog(id, module, text); }

}  // namespace engine
