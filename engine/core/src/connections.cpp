#include "engine/connections.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/command.h"
#include "engine/config_items.h"
#include "engine/data_folder.h"
#include "engine/dispatcher.h"
#include "engine/engine_config.h"
#include "engine/engine_log.h"
#include "engine/net_map.h"
#include "engine/net_map_read.h"
#include "engine/report_channel.h"
#include "engine/tcp_link.h"
#include "link_text.h"
#include "platform/numconv.h"
#include "platform/paths.h"
#include "records/field_routines.h"
#include "records/kenid_attributes.h"
#include "toolslib/zntools.h"

namespace engine {
namespace {

constexpr std::uint8_t kEngineNodeOpen = 250;
constexpr std::size_t kOpenKeywordLength = 9;  // "-OPENTCP="

void openLog(const std::string& text) { writeLog(10000, "kq_base", text); }

void applyItem(char letter, const std::string& value, int& deviceLetter) {
    EngineConfig& c = config();
    switch (letter) {
        case 'B': c.report = platform::atoi32(value); break;
        case 'D': {
            const int low = platform::atoi32(value) & 0xFF;
            if (low >= 1 && low <= 63) deviceLetter = low;
            break;
        }
        case 'F': {
            std::string path;
            if (c.StoreNo != 0) path = StoreFilePath(c.StoreNo);
            else if (value.find("DEFAULT") != std::string::npos) path = platform::joinPath(c.data_folder, kIniFileName);
            else path = value;
            c.ini_file = path;
            if (kelsoModeValue() == 1) c.kelso_mode = 1;
            readkQIni(path);
            break;
        }
        case 'I': c.ip_offset = value; break;
        case 'M': c.port_mapping = platform::atoi32(value); break;
        case 'O': c.OemToAnsi_mode = platform::atoi32(value); break;
        case 'R': c.device_range = platform::atoi32(value); break;
        case 'S': c.send = platform::atoi32(value); break;
        case 'T': c.receive = platform::atoi32(value); break;
        case 'W': c.work_folder = value; break;
        case 'X': c.log_level = static_cast<std::uint8_t>(platform::atoi32(value) & 0xFF); break;
        default: break;  // P and U are accepted without effect; others skipped
    }
}

std::string departmentText(const NetMapEntry& e) {
    std::string s = "[";
    const int count = e.DepCnt < kMaxDepartments ? e.DepCnt : kMaxDepartments;
    for (int i = 0; i < count; ++i) {
        if (i) s += ",";
        s += std::to_string(e.DepNo[static_cast<std::size_t>(i)]);
    }
    return s + "]";
}

std::string typeText(const NetMapEntry& e) {
    std::string s = (e.DevType & 4) ? "[CASH" : "[USER";
    if (e.DevType & 1) s += "+LBM";
    if (e.DevType & 2) s += "+PP";
    if (e.DevType & 8) s += "+PP2";
    return s + "]";
}

// ProgNo has no terminator on the wire: at most its 11 characters.
std::string progNoText(const NetMapEntry& e) {
    const auto end = std::find(e.ProgNo.begin(), e.ProgNo.end(), '\0');
    return std::string(e.ProgNo.begin(), end);
}

}  // namespace

int OpenTcp(const std::string& items) {
    EngineConfig& c = config();
    setDefaultValues();
    int deviceLetter = 0;
    const int count = records::CountCsvFields(items, ';');
    for (int i = 1; i <= count; ++i) {
        const std::string item = records::GetCsvField(items, i, ';');
        if (item.empty()) continue;
        applyItem(item[0], item.substr(1), deviceLetter);
    }
    netMap().kenIds = records::KenIdTable();
    if (c.RequestedFunctionMode >= 0) c.FunctionMode = c.RequestedFunctionMode;
    if (c.work_folder.size() >= 2 && !platform::pathExists(c.work_folder)) {
        openLog(linkText("WrkFilePath %s not exist", c.work_folder.c_str()));
        return -3;
    }
    c.device_range = 63;
    if (deviceLetter != 0) c.ip_offset = BaseIpAddress(deviceLetter);

    const int r = static_cast<std::uint8_t>(ZnOpenTcp(c.ip_offset, c.port_mapping));
    c.tcp_result = r;
    OpenReportChannel(c.log_udpserver);
    if (r != 0) {
        LogDeviceError(r, "Win_Base OpenTcp");
        c.last_error = kErrEthernetOpen;
        return r;
    }
    Set_Timeout_Win(55);
    Set_R8xxTimeout_Win(c.report);
    if (ReadNetMap(1) != 0) return -1;
    openLog(linkText("ReadNetMap=Ok NumDev=%d", netMap().NodeList.count));
    netMap().engineNode = kEngineNodeOpen;
    openLog("ZnOpenTcp=Ok");
    openLog(linkText("IP=%s Range=%d PortMode=%d", c.ip_offset.c_str(), c.device_range, c.port_mapping));
    openLog(linkText("TxTOut=%d RxTOut=%d RepTOut=%d", c.send, c.receive, c.report));
    if (!c.work_folder.empty()) openLog(linkText("WrkFilePath %s", c.work_folder.c_str()));
    return 0;
}

void CloseTcp() {
    ExitTcp();
    config().tcp_result = -1;
}

int OpenEthernet(const std::string& path, const std::string& ipAddress) {
    EngineConfig& c = config();
    netMap().kenIds = records::KenIdTable();
    LoadConfig(path, ipAddress);
    if (c.RequestedFunctionMode >= 0) c.FunctionMode = c.RequestedFunctionMode;
    const int r = static_cast<std::uint8_t>(ZnOpenTcp(c.ip_offset, c.port_mapping));
    c.tcp_result = r;
    OpenReportChannel(c.log_udpserver);
    if (r != 0) {
        LogDeviceError(r, "Win_Base OpenEthernet");
        c.last_error = kErrEthernetOpen;
        return r;
    }
    Set_Timeout_Win(55);
    Set_R8xxTimeout_Win(c.report);
    if (ReadNetMap(1) != 0) return -1;
    netMap().engineNode = kEngineNodeOpen;
    return 0;
}

int OpenEthnet(const std::string& path, const std::string& ipAddress) {
    writeLog(18000, "kq_Base", "Fnc:OpenEthnet UFN " + path);
    writeLog(18000, "kq_Base", "Fnc:OpenEthnet Cfg " + ViewConfig(1));
    return OpenEthernet(path, ipAddress);
}

int CloseEthnet() {
    CloseTcp();
    writeLog(18000, "kq_Base", "Fnc:CloseEthnet");
    return 0;
}

std::string NetMapCsvText() {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(map, true);
    return NetMapCsvOf(map);
}

std::string NetMapCsvOf(const std::array<NetMapEntry, kMaxNodes + 1>& map) {
    std::string text = "State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;DevType;ProgNo\n";
    for (int place = 1; place <= 63; ++place) {
        const NetMapEntry& e = map[static_cast<std::size_t>(place)];
        if (e.NodeID == 0) continue;
        text += linkText("%d;%d;%d;%d;%s;%d;%d;%d;%s;%s\n", e.State, e.Device, e.NodeID, e.DepCnt,
                         departmentText(e).c_str(), e.NetMode, e.FCG, e.DevG, typeText(e).c_str(),
                         progNoText(e).c_str());
    }
    return text;
}

void OpenTcpCmd(const std::string& command, int /*mode*/) {
    const std::string value = command.size() > kOpenKeywordLength ? command.substr(kOpenKeywordLength) : "";
    if (value.empty()) {
        responseText() = "no valid parameters";
        config().last_error = kErrNotValidCommandLine;
        return;
    }
    const int r = OpenTcp(value);
    responseText() = std::to_string(r);
}

void CloseTcpCmd(const std::string& /*command*/, int /*mode*/) {
    CloseTcp();
    responseText() = "0";
}

void NetMapCsv(const std::string& /*command*/, int /*mode*/) {
    responseText().clear();
    responseText() = NetMapCsvText();
}

}  // namespace engine
