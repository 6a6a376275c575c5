/*
 * Reads the network map from a scale page by page and keeps it in e.netMap, then exchanges status,
 * time and memory data with the nodes found. ReadNetMap is the full sequence: ReadNetMapData fills
 * the raw tables, BuildNetMapLists derives the lists, and DeviceStatus polls nodes and updates
 * their State. The map and status reads share e.protocol.answer, so each answer has to be used
 * before the next request is sent. The remaining functions send single records or print what they
 * read.
 */
#include "engine/net_map_read.h"

#include <algorithm>
#include <cstdio>
#include "engine/engine.h"

#include "engine/engine_config.h"
#include "engine/read_all.h"
#include "engine/report_channel.h"
#include "engine/request_protocol.h"
#include "engine/tcp_link.h"
#include "link_text.h"
#include "net_map_config.h"
#include "platform/bytes.h"
#include "records/scale_time.h"
#include "records/text_utils.h"

namespace engine {
namespace {

// The count of entries received so far travels in one data byte.
constexpr int kMaxReceived = 255;

// Len is 1 because Data[0] carries the number of entries received so far, which tells the scale
// where to continue.
records::Telegram mapRequest(Engine& e) {
    records::Telegram t;
    t.Node = e.netMap.engineNode;
    t.DID = e.netMap.currentNode;
    t.Len = 1;
    t.Class = 0x25;
    t.Fnc = 0xD2;
    t.Flag = 0;
    t.Ken = 240;
    t.Steu = 5;
    t.Abt = 0;
    t.Ger = 0;
    return t;
}

// The configured range is corrected only when it lies outside 1..63, at the moment it is needed.
int deviceRangeNow(Engine& e) {
    if (e.config.device_range < 1 || e.config.device_range > 63) clampDeviceRange(e);
    return e.config.device_range;
}

}  // namespace

// Stores one page and returns its number of entries. place runs on across pages and also counts
// entries that are not listed, so a skipped entry leaves a 0 in NodeList and later entries keep
// their position.
std::size_t StoreMapPage(Engine& e, const records::Telegram& answer, int& place) {
    NetMapTables& m = e.netMap;
    // Integer division drops an incomplete entry at the end of the page.
    const std::size_t entries = answer.dataLength() / kNetMapEntrySize;
    for (std::size_t i = 0; i < entries; ++i) {
        const NetMapEntry entry = decodeNetMapEntry(std::span<const std::uint8_t, kNetMapEntrySize>(
            answer.Data.data() + i * kNetMapEntrySize, kNetMapEntrySize));
        // Stored before the State test, so an entry with State 0 is found in NetMap although
        // NodeList does not name it.
        if (entry.NodeID >= 1 && entry.NodeID <= kMaxNodes) m.NetMap[entry.NodeID] = entry;
        ++place;
        // A node number past the tables is no node: its place stays a hole.
        if (place > kMaxNodes || entry.State == 0 || entry.NodeID < 1 || entry.NodeID > kMaxNodes) continue;
        m.NodeList.at[static_cast<std::size_t>(place)] = entry.NodeID;
        m.DeviceList[static_cast<std::size_t>(place)] = entry.Device;
        // Only the very first entry of the whole map can set the first device; if that entry is
        // skipped, the stored one stays.
        if (place == 1) StoreFirstDevice(e, entry.Device);
    }
    // Takes byte 1 of the last entry: with three entries that is offset 2 * kNetMapEntrySize + 1.
    // Without the test for an empty page the subtraction would wrap around. A later page
    // overwrites the key.
    if (entries > 0) StoreDeviceRangeKey(e, answer.Data[(entries - 1) * kNetMapEntrySize + 1]);
    return entries;
}

// Mode 1 looks for the first device that accepts the request, starting at first_device; other
// modes ask currentNode directly. Returns 0 at the end of the map, 106 when no answer came, 2 for
// a foreign network, or the result of the failed send. The tables are cleared first, so a failed
// read does not leave the old map behind.
int ReadNetMapData(Engine& e, int mode) {
    NetMapTables& m = e.netMap;
    m.NetMap = {};
    m.NodeList = {};
    m.DeviceList = {};
    records::Telegram request = mapRequest(e);
    records::Telegram& answer = e.protocol.answer;
    int received = 0;
    int place = 0;
    int scan = std::max(e.config.first_device, 1);
    for (;;) {
        bool scanned = false;
        std::uint8_t previousNode = m.currentNode;
        int scannedDevice = 0;
        if (mode == 1) {
            int last = 2;  // a scan that starts past the range sends nothing
            for (int d = scan; d <= deviceRangeNow(e); ++d) {
                request.DID = static_cast<std::uint8_t>(d);
                request.Len = 1;
                last = SendRequest(e, request);
                if (last == 1) {
                    scannedDevice = d;
                    break;
                }
            }
            // No device accepted the request, so the result of the last attempt is passed on.
            if (scannedDevice == 0) return last;
            previousNode = m.currentNode;
            e.config.first_device = scannedDevice;
            m.currentNode = static_cast<std::uint8_t>(scannedDevice);
            scanned = true;
            // The scan is over: the following pages are requested from the device just found.
            mode = 0;
        } else {
            request.DID = m.currentNode;
            const int r = SendRequest(e, request);
            if (r != 1) return r;
        }
        const int c = CheckResponse(e, answer);
        if (c == 2) {
            // Another network answered: go on with the next device of the
            // scan; outside a scan the read ends as a failed send would.
            if (!scanned) return 2;
            // This happens only on the first page, so received and place are still 0. If device 5
            // belonged to the other network, the scan resumes at 6.
            m.currentNode = previousNode;
            scan = scannedDevice + 1;
            mode = 1;
            continue;
        }
        if (c == 1) {
            LogDeviceError(e, 106, "Win_Base");
            return 106;
        }
        if (answer.status() != 0) break;  // the scale's end of the map
        const std::size_t entries = StoreMapPage(e, answer, place);
        received += static_cast<int>(entries);
        // A page without entries, or more entries than the count byte can
        // ask for, ends the map: asking again would repeat the same page.
        if (entries == 0 || received >= kMaxReceived) break;
        // After two pages of 10 entries the byte is 20, and the scale continues behind those.
        request.Data[0] = static_cast<std::uint8_t>(received);
    }
    // Skipped entries are counted too, because the count has to cover the places and not just the
    // usable nodes.
    m.NodeList.count = static_cast<std::uint8_t>(std::min(received, kMaxNodes));
    ReportLine(e, linkText("<DATA NETMAP> Kennung: %d\r\n", answer.Ken));
    return 0;
}

// A failed read returns its code before lists, status or day stamp are touched. The clocks are set
// only when RenewDayStamp reports a new day, so repeated reads on one day leave them alone.
int ReadNetMap(Engine& e, int mode) {
    const int r = ReadNetMapData(e, mode);
    if (r != 0) return r;
    BuildNetMapLists(e.netMap);
    DeviceStatus(e, RenewDayStamp(e) ? 1 : 0);
    const NetMapTables& m = e.netMap;
    for (int place = 1; place <= 63; ++place) {
        const NetMapEntry& entry = m.NetMap[static_cast<std::size_t>(place)];
        // The loop runs over node numbers, and the highest node with an entry decides the variant.
        if (entry.NodeID != 0) e.config.country_variant = CountryVariantOf(entry.ProgNo);
    }
    return 0;
}

// Asks the nodes in place order and returns the first one reached, or 0 if there was none. The
// result goes into NodeStatusTable and into State of the map entry.
int DeviceStatus(Engine& e, int setTime) {
    NetMapTables& m = e.netMap;
    records::Telegram request;
    request.Node = m.engineNode;
    request.Len = 0;
    request.Class = 0x20;
    request.Fnc = 0x12;
    request.Flag = 0;
    request.Ken = 238;
    request.Steu = 2;
    int firstReached = 0;
    records::Telegram& answer = e.protocol.answer;
    for (int place = 1; place <= kMaxNodes; ++place) {
        const std::uint8_t node = m.NodeList.at[static_cast<std::size_t>(place)];
        if (node == 0) break;
        if (node > kMaxNodes) continue;
        request.DID = node;
        NetMapEntry& entry = m.NetMap[node];
        m.NodeStatusTable[node].device = entry.Device;
        const bool sent = SendRequest(e, request) == 1;
        const int c = sent ? CheckResponse(e, answer) : -1;
        if (!sent || c == 2) {
            m.NodeStatusTable[node].status = 1;
            // State 1 is still nonzero, so SelectTargets keeps including an unreached node in
            // requests to the whole network.
            entry.State = 1;
        } else {
            // An answer, and also no answer within the wait, counts as reached.
            m.NodeStatusTable[node].status = 0;
            entry.State = 2;
            if (firstReached == 0) firstReached = node;
        }
    }
    if (setTime == 1) SetScaleTime(e);
    ReportLine(e, linkText("<DATA STATUS> Kennung: %d\r\n", answer.Ken));
    return firstReached;
}

// Without refresh the copy shows the State values of the last poll and the result is 0; with it,
// the result is the first node reached.
int CopyNetMap(Engine& e, std::array<NetMapEntry, kMaxNodes + 1>& out, bool refresh) {
    const int r = refresh ? DeviceStatus(e, 0) : 0;
    out = e.netMap.NetMap;
    return r;
}

// The request is remembered before it is distributed, and the outcome of the distribution is not
// reported to the caller.
void SetScaleTime(Engine& e) {
    records::Telegram t;
    t.Ken = 238;
    t.Steu = 0;
    t.Len = 8;
    records::FillDateBytes(std::span<std::uint8_t, 8>(t.Data.data(), 8), 0);
    RememberRequest(e, t);
    VerteileDaten(e, t);
}

// A failed read puts RxError into text instead of a time.
void ScaleTimeText(Engine& e, std::string& text) {
    static constexpr const char* kWeekdays[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                                "Freitag", "Samstag",  "Sonntag"};
    records::Telegram request;
    request.Ken = 238;
    request.Steu = 2;
    records::Telegram out;
    if (LeseDaten(e, request, out, 0) != 0) {
        text = "RxError";
        return;
    }
    const records::ScaleTime t = records::decodeScaleTime(std::span(out.Data).first<records::kScaleTimeSize>());
    // A weekday the table does not name prints as its number.
    const std::string weekday = t.weekday <= 6 ? kWeekdays[t.weekday] : std::to_string(t.weekday);
    // The precision in %2.2u is a minimum, so day 5 prints as 05 while year byte 24 prints in full
    // as 2024.
    text = linkText("%s  %2.2u.%2.2u.%2.2u %2.2u:%2.2u:%2.2u %s", weekday.c_str(), t.day, t.month, 2000u + t.year,
                    t.hour, t.minute, t.second, t.summerTime == 0 ? "MEZ" : "MESZ");
}

// Works on a copy of the map as last read, without polling again. A node that does not deliver its
// record is left out of the printout, and the result is 0 either way.
int PrintMemoryUsage(Engine& e) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    const std::string dashes(58, '-');
    struct Line {
        const char* format;
        int max;
        int used;
    };
    // The two numbers of a line are byte offsets into the answer, not values.
    static constexpr Line kLines[] = {
        {"Abt  Max %d Used %d\n", 36, 38}, {"Wgr  Max %d Used %d\n", 24, 26}, {"Bed  Max %d Used %d\n", 0, 2},
        {"Plu  Max %d Used %d\n", 92, 94}, {"MwSt Max %d Used %d\n", 76, 78}, {"Tara Max %d Used %d\n", 20, 22},
        {"Bar  Max %d Used %d\n", 16, 18}, {"Taf  Max %d Used %d\n", 96, 98},
    };
    for (int place = 1; place <= 63; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        if (entry.NodeID == 0) continue;
        records::Telegram request;
        request.Ken = 259;
        request.Steu = 2;
        request.Abt = entry.DepNo[0];
        request.Ger = entry.Device;
        records::Telegram out;
        if (LeseDaten(e, request, out, 0) != 0) continue;
        std::printf("%s\n", dashes.c_str());
        std::printf("Abt : %04d  Ger : %02d \n", entry.DepNo[0], entry.Device);
        std::printf("%s\n", dashes.c_str());
        // Low byte first: 0x2C followed by 0x01 gives 300.
        auto u16 = [&](int at) {
            return out.Data[static_cast<std::size_t>(at)] | out.Data[static_cast<std::size_t>(at) + 1] << 8;
        };
        for (const Line& l : kLines) std::printf(l.format, u16(l.max), u16(l.used));
    }
    std::printf("%s\n", dashes.c_str());
    std::fflush(stdout);
    return 0;
}

// The fields add up to 1 + 2 + 2 + 4 + 4 + 4 = 17 bytes, which Len and the writer's span must
// match. Only the low 16 bits of a are sent. The result of the write is printed, while the caller
// gets 255 in every case.
int WriteId241(Engine& e, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
    records::Telegram t;
    t.Ken = 241;
    t.Len = 17;
    platform::ByteWriter w(std::span<std::uint8_t>(t.Data.data(), 17));
    w.u8(1);                                 // Mode
    w.u16le(0);                              // SANr
    w.u16le(static_cast<std::uint16_t>(a));  // AbtNr
    w.u32le(static_cast<std::uint32_t>(b));  // PluNr
    w.u32le(static_cast<std::uint32_t>(c));  // VK1
    w.u32le(static_cast<std::uint32_t>(d));  // VK2
    records::Telegram out;
    const int r = WriteToTargets(e, t, out);
    std::printf("Done %d \n", r);
    std::fflush(stdout);
    return 255;
}

// Department and device are cut to 16 and 8 bits, so device 257 would address device 1. Unlike
// WriteId241, this passes the result of the distribution on.
int WriteId244(Engine& e, std::int32_t department, std::int32_t device) {
    records::Telegram t;
    t.Ken = 244;
    t.Abt = static_cast<std::uint16_t>(department);
    t.Ger = static_cast<std::uint8_t>(device);
    RememberRequest(e, t);
    return VerteileDaten(e, t);
}

}  // namespace engine
