/*
 * Opens and closes the TCP link to the scales and turns the network map into CSV text. OpenTcp
 * fills e.config from a list of letter-coded items, while OpenEthernet leaves that to LoadConfig;
 * both then call prepareOpen and openLink, in that order, since openLink works from the finished
 * configuration. The opens report through integers, with 0 for success, and the command handlers
 * put their result as text into e.response.
 */
#include "engine/connections.h"

#include <algorithm>
#include <array>
#include <cstring>
#include "engine/engine.h"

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
#include "scale_commands.h"
#include "toolslib/zntools.h"

namespace engine {
namespace {

constexpr std::uint8_t kEngineNodeOpen = 250;
constexpr std::size_t kOpenKeywordLength = 9;  // "-OPENTCP="

void openLog(Engine& e, const std::string& text) { writeLog(e, 10000, "kq_base", text); }

// Items take effect from left to right, so a letter placed after F acts on top of whatever the ini
// read has set. D only fills deviceLetter; OpenTcp turns it into an address once all items are
// read.
void applyItem(Engine& e, char letter, const std::string& value, int& deviceLetter) {
    EngineConfig& c = e.config;
    switch (letter) {
        case 'B': c.report = platform::atoi32(value); break;
        case 'D': {
            // Only the low byte counts: 300 & 0xFF gives 44, which is taken, while 0 and 64 leave
            // deviceLetter unchanged.
            const int low = platform::atoi32(value) & 0xFF;
            if (low >= 1 && low <= 63) deviceLetter = low;
            break;
        }
        case 'F': {
            std::string path;
            // A store number set earlier outranks the item's own value, which is then ignored.
            if (c.StoreNo != 0)
                path = StoreFilePath(e, c.StoreNo);
            else if (value.find("DEFAULT") != std::string::npos)
                path = platform::joinPath(c.data_folder, kIniFileName);
            else
                path = value;
            c.ini_file = path;
            if (e.kelsoModeValue == 1) c.kelso_mode = 1;
            readkQIni(e, path);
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

std::string departmentText(const NetMapEntry& entry) {
    std::string s = "[";
    // The count is capped because DepCnt comes from the entry and a larger one would index past
    // DepNo. Two departments 1 and 5 give "[1,5]", none gives "[]".
    const int count = entry.DepCnt < kMaxDepartments ? entry.DepCnt : kMaxDepartments;
    for (int i = 0; i < count; ++i) {
        if (i) s += ",";
        s += std::to_string(entry.DepNo[static_cast<std::size_t>(i)]);
    }
    return s + "]";
}

// Once the configuration of an open stands: the record-ID attributes the
// selection looks up, and the function level the caller asked for.
void prepareOpen(Engine& e) {
    EngineConfig& c = e.config;
    e.netMap.kenIds = records::KenIdTable();
    // A negative request means that none was made, so the level already in the configuration
    // stays.
    if (c.RequestedFunctionMode >= 0) c.FunctionMode = c.RequestedFunctionMode;
}

// The opening sequence both opens share: the TCP layer on the configured
// base address, the report channel, the answer and report timers, the map
// read, and the engine's own node number. 0 open; -1 map unreadable; else
// the TCP layer's code as an unsigned byte, logged under `module`.
int openLink(Engine& e, const char* module) {
    EngineConfig& c = e.config;
    // The cast keeps the code within 0 to 255: a -1 would become 255 and stay distinct from the -1
    // for an unreadable map.
    const int r = static_cast<std::uint8_t>(ZnOpenTcp(e, c.ip_offset, c.port_mapping));
    c.tcp_result = r;
    // Called before r is examined, so it also runs when the TCP layer failed to open.
    OpenReportChannel(e, c.log_udpserver);
    if (r != 0) {
        LogDeviceError(e, r, module);
        c.last_error = kErrEthernetOpen;
        return r;
    }
    Set_Timeout_Win(55);
    Set_R8xxTimeout_Win(c.report);
    if (ReadNetMap(e, 1) != 0) return -1;
    e.netMap.engineNode = kEngineNodeOpen;
    return 0;
}

}  // namespace

// Defaults come first, so a letter missing from the list keeps its default. "D5;S300" sets
// deviceLetter to 5 and c.send to 300. Besides openLink's codes, -3 reports a missing work folder.
int OpenTcp(Engine& e, const std::string& items) {
    EngineConfig& c = e.config;
    setDefaultValues(e);
    int deviceLetter = 0;
    e.separator = ';';
    const int count = records::CountCsvFields(items, e.separator);
    for (int i = 1; i <= count; ++i) {
        const std::string item = records::GetCsvField(items, i, e.separator);
        // Two adjacent semicolons yield an empty field, which has no letter to switch on.
        if (item.empty()) continue;
        applyItem(e, item[0], item.substr(1), deviceLetter);
    }
    prepareOpen(e);
    // Checked ahead of openLink, so a refused folder leaves the TCP layer untouched. Texts shorter
    // than two characters skip the check.
    if (c.work_folder.size() >= 2 && !platform::pathExists(c.work_folder)) {
        openLog(e, linkText("WrkFilePath %s not exist", c.work_folder.c_str()));
        return -3;
    }
    c.device_range = 63;
    if (deviceLetter != 0) c.ip_offset = BaseIpAddress(e, deviceLetter);

    const int r = openLink(e, "Win_Base OpenTcp");
    if (r != 0) return r;
    openLog(e, linkText("ReadNetMap=Ok NumDev=%d", e.netMap.NodeList.count));
    openLog(e, "ZnOpenTcp=Ok");
    openLog(e, linkText("IP=%s Range=%d PortMode=%d", c.ip_offset.c_str(), c.device_range, c.port_mapping));
    openLog(e, linkText("TxTOut=%d RxTOut=%d RepTOut=%d", c.send, c.receive, c.report));
    if (!c.work_folder.empty()) openLog(e, linkText("WrkFilePath %s", c.work_folder.c_str()));
    return 0;
}

// The -1 lies outside the 0 to 255 that openLink stores, so tcp_result tells a closed link from
// any outcome of an open.
void CloseTcp(Engine& e) {
    ExitTcp(e);
    e.config.tcp_result = -1;
}

int OpenEthernet(Engine& e, const std::string& path, const std::string& ipAddress) {
    LoadConfig(e, path, ipAddress);
    prepareOpen(e);
    return openLink(e, "Win_Base OpenEthernet");
}

int OpenEthnet(Engine& e, const std::string& path, const std::string& ipAddress) {
    writeLog(e, 18000, "kq_Base", "Fnc:OpenEthnet UFN " + path);
    // Logged before OpenEthernet loads the new settings, so this shows the configuration as it was
    // when the call came in.
    writeLog(e, 18000, "kq_Base", "Fnc:OpenEthnet Cfg " + ViewConfig(e, 1));
    return OpenEthernet(e, path, ipAddress);
}

int CloseEthnet(Engine& e) {
    CloseTcp(e);
    writeLog(e, 18000, "kq_Base", "Fnc:CloseEthnet");
    return 0;
}

// Bit 4 picks the base word and the other bits append to it: 7 gives "[CASH+LBM+PP]", 8 gives
// "[USER+PP2]".
std::string DeviceTypeText(const NetMapEntry& entry) {
    std::string s = (entry.DevType & 4) ? "[CASH" : "[USER";
    if (entry.DevType & 1) s += "+LBM";
    if (entry.DevType & 2) s += "+PP";
    if (entry.DevType & 8) s += "+PP2";
    return s + "]";
}

// ProgNo has no terminator on the wire: at most its 11 characters, so a
// copy never runs into the next field.
std::string ProgNoText(const NetMapEntry& entry) {
    const auto end = std::find(entry.ProgNo.begin(), entry.ProgNo.end(), '\0');
    return std::string(entry.ProgNo.begin(), end);
}

std::string NetMapCsvText(Engine& e) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, true);
    return NetMapCsvOf(map);
}

// Place 0 is left out, and a NodeID of 0 marks a place without a row. Departments are joined by
// commas inside brackets, so they stay within one semicolon-separated column.
std::string NetMapCsvOf(const std::array<NetMapEntry, kMaxNodes + 1>& map) {
    std::string text = "State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;DevType;ProgNo\n";
    for (int place = 1; place <= 63; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        if (entry.NodeID == 0) continue;
        text += linkText("%d;%d;%d;%d;%s;%d;%d;%d;%s;%s\n", entry.State, entry.Device, entry.NodeID, entry.DepCnt,
                         departmentText(entry).c_str(), entry.NetMode, entry.FCG, entry.DevG,
                         DeviceTypeText(entry).c_str(), ProgNoText(entry).c_str());
    }
    return text;
}

void OpenTcpCmd(Engine& e, const std::string& command, int /*mode*/) {
    // The keyword is cut off by length: "-OPENTCP=D5" leaves "D5", and the bare nine characters
    // leave nothing, which is refused below.
    const std::string value = command.size() > kOpenKeywordLength ? command.substr(kOpenKeywordLength) : "";
    if (value.empty()) {
        e.response = "no valid parameters";
        e.config.last_error = kErrNotValidCommandLine;
        return;
    }
    const int r = OpenTcp(e, value);
    e.response = std::to_string(r);
}

void CloseTcpCmd(Engine& e, const std::string& /*command*/, int /*mode*/) {
    CloseTcp(e);
    e.response = "0";
}

void NetMapCsv(Engine& e, const std::string& /*command*/, int mode) {
    e.response.clear();
    e.response = NetMapCsvText(e);
    if (mode == 1) ShowMapFile(e, "RspNetmap.csv");
}

}  // namespace engine
