/*
 * Builds CSV and text answers about the scales from a private copy of the network map. The
 * builders walk places 1 to 63 of that copy and pass over entries whose NodeID is 0. ScaleInfoCsv
 * also asks each remaining scale for its description record, while ScaleListCsv takes its names
 * from the program number alone. kQInfo keeps five texts in e.scaleInfo: mode 99 fills them from
 * the map and later calls read them back, so they are as old as the last mode 99. ReadUsbVersion
 * leaves the map aside and asks one device directly.
 */
#include "engine/scale_info.h"

#include <algorithm>
#include <vector>

#include "engine/config_items.h"
#include "engine/connections.h"
#include "engine/device_check.h"
#include "engine/engine.h"
#include "engine/net_map_read.h"
#include "engine/request_protocol.h"
#include "link_text.h"
#include "platform/bytes.h"

namespace engine {
namespace {

// These 36 names must stay in the order in which DeviceInfoRow puts its values, since nothing else
// ties a value to its column.
constexpr const char* kExtMapHeader =
    "State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;ProgNo;DecType;"
    "ScaleType;CellVersion;Digit1;Range1;Decimal1;Digit2;Range2;Decimal2;"
    "Digit3;Range3;Decimal3;PrinterVersion;PrinterType;EthMode;RamInt;"
    "RamExt;EEProm;MAC;Netmask;Gateway;NetTimming;BootLoaderVersion;"
    "TotalKeys;KeyBVersion;Wireless;Usb\n";
constexpr const char* kWirelessHeader = "DepNo;Dev;Wifi;ProgNo\n";
// Seven columns, in the order of the mode 1 row in ScaleListCsv. With no scale in the map this
// line is the whole answer.
constexpr const char* kScaleListHeader = "Scale IP;Dev;ProgNo;Country;Scale;Appl;Display\n";

// The code has the three characters that DecodeProgramNumber cuts from the program number, and it
// is compared exactly, so upper and lower case differ.
struct Country {
    const char* code;
    const char* name;
};

// The names are ANSI code page texts: one byte for each umlaut and for the
// sharp s.
constexpr Country kCountries[] = {
    {"1-1", "Deutschland"},
    {"1-2", "Schweiz (deutsch)"},
    {"1-3",
     "Schweiz (franz\xF6"
     "sisch)"},
    {"1-4", "Schweiz (italienisch)"},
    {"1-5",
     "\xD6"
     "sterreich"},
    {"1-6", "Holland"},
    {"1-7", "Frankreich"},
    {"1-8", "Italien"},
    {"1-9", "England"},
    {"1-B",
     "Belgien (franz\xF6"
     "sisch)"},
    {"1-C", "Spanien"},
    {"1-D", "Tschechien"},
    {"1-E",
     "Belgien (fl\xE4"
     "misch)"},
    {"1-F", "Ungarn"},
    {"1-G",
     "Ru\xDF"
     "land"},
    {"1-H", "Portugal"},
    {"1-I", "Slowenien"},
    {"1-J", "Kroatien"},
    {"1-K", "Slowakei"},
    {"1-P", "Polen"},
    {"1-Q", "Finnland"},
    {"1-R", "Litauen"},
    {"1-S",
     "T\xFC"
     "rkei"},
    {"1-T", "Vereinigte Arabische Emirate"},
    {"1-U", "Griechenland"},
    {"1-V", "Qatar"},
    {"1-W", "Bahrain"},
    {"1-Y", "Oman"},
    {"1-Z", "Kuwait"},
    {"2-1", "Singapur"},
    {"2-2", "Malaysia"},
    {"2-3", "Canada (englisch)"},
    {"2-4",
     "Canada (franz\xF6"
     "sisch)"},
    {"2-5", "Jugoslawien"},
    {"2-6", "Neu Kaledonien"},
    {"2-7", "USA"},
    {"2-8", "Malta"},
    {"2-9", "Marokko"},
    {"2-A", "Bulgarien"},
    {"2-B", "Ukraine"},
    {"2-D", "Saudi Arabien"},
    {"2-E",
     "Rum\xE4"
     "nien"},
    {"2-F", "Kamerun"},
    {"2-G", "Tunesien"},
    {"2-H", "Algerien"},
    {"2-J", "Estland"},
    {"2-K", "Lettland"},
};

// The characters [at, at + n) of a text; empty when the text is shorter.
std::string_view piece(std::string_view text, std::size_t at, std::size_t n) {
    // A piece that does not fit whole comes back empty and not shortened, so a cut-off code cannot
    // match a table entry: the country at 5 with length 3 needs a text of at least 8 characters.
    return text.size() >= at + n ? text.substr(at, n) : std::string_view{};
}

// A text field as the row shows it: at most `shown` characters.
std::string shown(const std::string& text, std::size_t shown) { return text.substr(0, shown); }

// "[", each department followed by ",", and the last character made "]":
// [12,13] for two departments, "]" for none.
std::string departmentColumn(const NetMapEntry& entry) {
    std::string s = "[";
    // DepCnt comes from the map and may exceed the department list; the cap keeps the index below
    // kMaxDepartments.
    const int count = std::min<int>(entry.DepCnt, kMaxDepartments);
    for (int i = 0; i < count; ++i) s += LongText(entry.DepNo[static_cast<std::size_t>(i)]) + ",";
    s.back() = ']';
    return s;
}

// The result points into the caller's map and is good only as long as that map lives. The place is
// not checked, so it must lie between 0 and kMaxNodes.
const NetMapEntry* usedEntry(const std::array<NetMapEntry, kMaxNodes + 1>& map, int place) {
    const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
    return entry.NodeID != 0 ? &entry : nullptr;
}

// Record 320 of the scale behind one map entry; zeros when it does not
// answer or its device number cannot be asked.
records::ScaleDescription readDescription(Engine& e, const NetMapEntry& entry) {
    records::Telegram answer;
    if (deviceAddressable(e, entry.Device)) {  // the map may carry any byte
        records::Telegram request;
        request.Ken = records::kScaleDescriptionKen;
        request.Steu = 2;
        request.Flag = 0;
        request.Len = 0;
        request.Abt = entry.DepNo[0];
        request.Ger = entry.Device;
        // The result is not looked at: the answer is decoded below whether or not the scale was
        // reached, so one silent scale does not end the table.
        LeseDaten(e, request, answer, 0);
    }
    return records::decodeScaleDescription(std::span(answer.Data).first<records::kScaleDescriptionSize>());
}

}  // namespace

std::string LongText(long number) { return linkText("%ld", number); }

std::string DeviceInfoRow(const DeviceInfo& info) {
    const NetMapEntry& m = info.entry;
    // ScaleInfoCsv selects entries by NodeID and not by State, so an entry can still end here. Its
    // empty row gets a newline there and shows as a blank line.
    if (m.State == 0) return {};
    const records::ScaleDescription& d = info.scale;
    using records::kVersionTextSize;
    // The order is that of kExtMapHeader. These are 35 of its 36 columns; the last one, Usb, is
    // added after the loop. Texts are cut to their field size so that an overlong one cannot
    // stretch the row.
    const std::string columns[] = {
        LongText(m.State),
        LongText(m.Device),
        LongText(m.NodeID),
        LongText(m.DepCnt),
        departmentColumn(m),
        LongText(m.NetMode),
        LongText(m.FCG),
        LongText(m.DevG),
        ProgNoText(m),
        DeviceTypeText(m),
        LongText(d.ScaleType),
        shown(d.CellVersion, kVersionTextSize - 1),
        LongText(d.Cells[0].Digit),
        LongText(d.Cells[0].Range),
        LongText(d.Cells[0].Decimal),
        LongText(d.Cells[1].Digit),
        LongText(d.Cells[1].Range),
        LongText(d.Cells[1].Decimal),
        LongText(d.Cells[2].Digit),
        LongText(d.Cells[2].Range),
        LongText(d.Cells[2].Decimal),
        shown(d.PrinterVersion, kVersionTextSize - 1),
        LongText(d.PrinterType),
        LongText(d.EthMode),
        LongText(d.RamInt),
        LongText(d.RamExt),
        LongText(d.EEProm),
        shown(d.MAC, records::kMacTextSize),
        shown(d.Netmask, records::kAddressTextSize - 1),
        shown(d.Gateway, records::kAddressTextSize - 1),
        LongText(d.NetTimming),
        shown(d.BootLoaderVersion, kVersionTextSize - 1),
        LongText(d.TotalKeys),
        shown(d.KeyBVersion, records::kKeyboardTextSize - 1),
        LongText(d.Wireless),
    };
    std::string row;
    for (const std::string& column : columns) row += column + ";";
    // Each column before this one brought its own semicolon, so the row ends without one. Any
    // value but 1 reads as unplugged, which includes the zeros of a scale that did not answer.
    return row + (d.Usb == 1 ? "plugged" : "unplugged");
}

int ScaleInfoCsv(Engine& e, int mode, std::string& answer) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    // All scales are asked before the answer is touched. They are asked one after another, so the
    // time this takes grows with the number of scales in the map.
    std::vector<DeviceInfo> scales;
    for (int place = 1; place <= 63; ++place) {
        if (const NetMapEntry* entry = usedEntry(map, place)) scales.push_back({*entry, readDescription(e, *entry)});
    }
    if (mode == 2) {
        answer = kWirelessHeader;
        for (const DeviceInfo& s : scales) {
            // Only the first department is shown here, unlike the bracketed list in the extended
            // map.
            answer += linkText("%d;%d;%d;%s\n", s.entry.DepNo[0], s.entry.Device, s.scale.Wireless,
                               ProgNoText(s.entry).c_str());
        }
        return 0;
    }
    answer = kExtMapHeader;
    for (const DeviceInfo& s : scales) answer += DeviceInfoRow(s) + "\n";
    return 0;
}

// An unknown code leaves the name as the caller passed it, so the caller decides what stands for
// no match.
void CountryName(std::string_view code, std::string& name) {
    for (const Country& c : kCountries) {
        if (code == c.code) {
            name = c.name;
            return;
        }
    }
}

// The number is read by fixed positions: "LC03a1-7" splits into LC, 03, a and 1-7 and gives
// kQ-scale, cash, segment display and Frankreich. A part that is not recognised keeps its initial
// value and does not stop the others.
ProgramNumberParts DecodeProgramNumber(std::string_view progNo) {
    ProgramNumberParts parts;
    const std::string_view family = piece(progNo, 0, 2);
    if (family == "LC")
        parts.scale = "kQ-scale";
    else if (family == "LR")
        parts.scale = "Sorn-scale";
    else if (family == "LU")
        parts.scale = "Tz-scale";
    const std::string_view application = piece(progNo, 2, 2);
    // The display letter has no meaning of its own: b is a matrix display after 03 or 05 but a
    // matrix Gui display after 06 or 07, and a is known only after 03 or 05.
    const bool cashOrSales = application == "03" || application == "05";
    const bool gui = application == "06" || application == "07";
    if (application == "03" || application == "06")
        parts.application = "cash";
    else if (application == "05" || application == "07")
        parts.application = "sales";
    const std::string_view display = piece(progNo, 4, 1);
    if (display == "a" && cashOrSales)
        parts.display = "segment display";
    else if (display == "b" && cashOrSales)
        parts.display = "matrix display";
    else if (display == "b" && gui)
        parts.display = "matrix Gui display";
    CountryName(piece(progNo, 5, 3), parts.country);
    return parts;
}

// Mode 0 gives one line of place and program number pairs, mode 1 a table with a header. Any other
// mode gives an empty text.
std::string ScaleListCsv(Engine& e, int mode) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    std::string text = mode == 1 ? kScaleListHeader : "";
    for (int place = 1; place <= 63; ++place) {
        const NetMapEntry* entry = usedEntry(map, place);
        if (!entry) continue;
        const std::string progNo = ProgNoText(*entry);
        if (mode == 0) {
            text += linkText("%02d|%s;", place, progNo.c_str());
        } else if (mode == 1) {
            const ProgramNumberParts p = DecodeProgramNumber(progNo);
            // Both the address and the Dev column come from the place in the map and not from the
            // entry's Device field.
            text += linkText("%s;%02d;%s;%s;%s;%s;%s", DeviceIpAddress(e, place).c_str(), place, progNo.c_str(),
                             p.country.c_str(), p.scale.c_str(), p.application.c_str(), p.display.c_str());
            text += '\n';
        }
    }
    // Takes off the last separator, a semicolon in mode 0 and a newline in mode 1. The check is
    // needed because pop_back on an empty string is undefined, and mode 0 without scales gets here
    // empty.
    if (!text.empty()) text.pop_back();
    return text;
}

void kQInfo(Engine& e, int mode, std::string& answer) {
    // A reference into the engine, so what mode 99 writes is still there for the next call.
    std::array<std::string, 5>& t = e.scaleInfo.texts;
    enum { kDepartments, kDevices, kFcg, kTypes, kProgNos };
    switch (mode) {
        case 99: {
            std::array<NetMapEntry, kMaxNodes + 1> map;
            CopyNetMap(e, map, false);
            // All five texts start anew, so repeated reads do not pile up. Devices 1 and 2 give
            // "Dev:1;2;"; the program numbers carry no label.
            t = {"AnzDep:", "Dev:", "FCG:", "Typ:", ""};
            for (int place = 1; place <= 63; ++place) {
                const NetMapEntry* entry = usedEntry(map, place);
                if (!entry) continue;
                t[kDepartments] += LongText(entry->DepCnt) + ";";
                t[kDevices] += LongText(entry->Device) + ";";
                t[kFcg] += LongText(entry->FCG) + ";";
                t[kTypes] += LongText(entry->DevType) + ";";
                t[kProgNos] += ProgNoText(*entry) + ";";
            }
            answer = "Read kQInfo Data";
            break;
        }
        case 0:
            answer = t[kDepartments] + "\n" + t[kDevices] + "\n" + t[kFcg] + "\n" + t[kTypes] + "\n" + t[kProgNos];
            break;
        case 1: answer = t[kDepartments]; break;
        case 2: answer = t[kDevices]; break;
        // The mode numbers do not follow the order of the texts: 6 is the types and 7 the FCG
        // values, stored the other way round. The program numbers can be had only through mode 0.
        case 6: answer = t[kTypes]; break;
        case 7: answer = t[kFcg]; break;
        // The answer keeps what the caller had in it.
        default: break;
    }
}

int ReadUsbVersion(Engine& e, int device, std::string& text) {
    records::Telegram answer;
    // Stays 2 when the device cannot be addressed; otherwise the result is that of LeseDaten. The
    // text is replaced in both cases, so the caller has to look at the result.
    int result = 2;
    if (deviceAddressable(e, device)) {
        records::Telegram request;
        request.Len = records::kUsbVersionRequestLength;
        request.Flag = 0;
        request.Ken = records::kUsbVersionKen;
        request.Steu = 2;
        request.Abt = 0;
        request.Ger = static_cast<std::uint8_t>(device);
        // The selector travels as the first four data bytes, lowest byte first.
        platform::storeU32le(std::span(request.Data).first<4>(), records::kUsbVersionSelector);
        result = LeseDaten(e, request, answer, 0);
    }
    platform::ByteReader r(std::span<const std::uint8_t>(answer.Data).subspan(records::kUsbVersionTextAt));
    text = r.cstr(records::kUsbVersionTextSize);
    return result;
}

}  // namespace engine
