/*
 * Reads records from the scales and turns them into answer text as VL2 lines, CSV rows, HTML rows
 * or SQL statements. ReadByControl picks the way by the request's access mode: send to
 * departments, read one record, or list a whole table. A list goes through ListWalk, which asks
 * each chosen department or device for its first record and then for the next one after each
 * answer, and keeps the lines and flags of all walks together. CheckRecordData filters the answers
 * and also fills the engine's vendor names. The remaining functions look up the net map or turn a
 * configuration line into record 2.
 */
#include "engine/list_reads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_log.h"
#include "engine/net_map_read.h"
#include "engine/read_all.h"
#include "engine/record_lines.h"
#include "engine/request_protocol.h"
#include "link_text.h"
#include "platform/bytes.h"
#include "platform/numconv.h"
#include "records/field_routines.h"
#include "records/html_sql.h"
#include "records/kenid_attributes.h"
#include "records/record_dict.h"
#include "records/secret_mask.h"
#include "records/text_utils.h"
#include "telegram_fields.h"

namespace engine {
namespace {

using records::Telegram;

constexpr int kLastMapPosition = 63;
constexpr std::uint16_t kBlockKen = 209;
// A 0 in this byte of the caller's record 209 asks for blocks 1 to 7 as well; another value asks
// for that block alone.
constexpr std::size_t kBlockNumberByte = 4;
constexpr int kBlocksPerRecord = 7;
constexpr const char* kRowEven = "<tr bgcolor=\"#99CC99\">";
constexpr const char* kRowOdd = "<tr bgcolor=\"#99FFCC\">";
constexpr const char* kUnknownIdLine = "02E-1 (ID not found or incorrect...)";

// Records listed from the first department only, whatever their class.
constexpr std::uint16_t kOnePassKens[] = {200, 201, 202, 204, 206, 218, 239, 246, 277, 279, 317};

// The number goes into the request low byte first; the name replaces a CSV field of the answer.
struct Database {
    std::uint16_t number;
    const char* name;
};
constexpr Database kTextDatabases[] = {{20, "Etiketten"}, {21, "Zutaten"}, {23, "Artikel"}};

// Both 0 and 1 bring a usable answer; with other results a walk ends and ReadMerged builds a
// failure line.
bool goodResult(int r) { return r == 0 || r == 1; }

// The range leaves out `to`: 4 and 14 test bytes 4 to 13.
bool allZero(const Telegram& t, std::size_t from, std::size_t to) {
    return std::all_of(t.Data.begin() + static_cast<std::ptrdiff_t>(from),
                       t.Data.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t b) { return b == 0; });
}

// The definition text the CSV and HTML rows are walked by.
std::string definitionText(int outMode, int ken) {
    // VL2 and SQL lines are built without a definition, so they get an empty one.
    return outMode == kOutputCsv || outMode == kOutputHtml ? records::RecordDefText(0, 0, ken) : std::string();
}

// The departments of a request: its own, else every department of the map.
std::vector<std::uint16_t> mapDepartments(Engine& e) {
    // Query 11 gives the number of departments and query 12 the one at index i, counted from 0. A
    // count of 0 gives an empty list, which callers must expect.
    std::vector<std::uint16_t> deps;
    const int count = NetMapQuery(e, 11, 0, 0);
    for (int i = 0; i < count; ++i) deps.push_back(static_cast<std::uint16_t>(NetMapQuery(e, 12, i, 0)));
    return deps;
}

bool activeEntry(const NetMapEntry& entry) { return entry.NodeID != 0 && entry.State == 2; }

// One answer record as the line of the output mode; false when the record
// has no VL2 line (the line is then dropped, never replaced by another).
bool formatRecord(Engine& e, const Telegram& answer, int outMode, const std::string& definition, const char* rowStart,
                  std::string& line) {
    // The VL2 line comes first in every mode: CSV and HTML rows are made from it, and for SQL it
    // decides whether the record is listed at all. On false `line` keeps its old content.
    std::string vl2;
    if (telegramToVl2Line(e, vl2, answer) < 0) return false;
    switch (outMode) {
        case kOutputCsv: line = records::Vl2ToCsvRow(vl2, definition, recordOptions(e.config)); break;
        case kOutputHtml: line = std::string(rowStart) + records::HtmlHeaderCells(vl2, definition) + "</tr>"; break;
        case kOutputSql: line = records::SqlInsertRow(answer, recordOptions(e.config)); break;
        default: line = std::move(vl2); break;
    }
    return true;
}

// Collects one list over several walks. It holds references to the engine and the caller's
// telegram, so both must outlive it and the telegram must stay unchanged while it runs.
struct ListWalk {
    Engine& e;
    int outMode;
    const Telegram& caller;
    std::string definition;
    std::vector<std::string> lines;
    // Set by a good reply to a walk's main read, while anyValid also needs CheckRecordData to
    // accept it. Neither is reset between walks, since endOfAnswer picks the closing line for the
    // whole list by them.
    bool anyAnswer = false;
    bool anyValid = false;
    // Becomes the closing VL2 line when there is nothing valid to list. StmListCmd fills it
    // beforehand, so it names the record even if no department is walked.
    Telegram firstOfLastWalk;

    // `record` is what `line` was made of: a record that holds secrets is
    // logged as the same form made of its masked copy, so the stars fall on
    // the secret fields whatever columns the form has.
    void append(std::string line, const Telegram& record, const char* rowStart) {
        if (e.config.log_level >= 3) {
            std::string shown = line;
            if (records::holdsSecrets(record.Ken)) {
                Telegram masked = record;
                records::maskSecretFields(masked);
                // `shown` still holds the unmasked line when the masked copy cannot be formatted,
                // so it is emptied instead of logged.
                if (!formatRecord(e, masked, outMode, definition, rowStart, shown)) shown.clear();
            }
            writeLog(e, 20001, "kq_stm:StmListCmd", "RspStr: " + records::OneLineText(shown, std::string::npos));
        }
        lines.push_back(std::move(line));
    }

    // Lists a valid answer; the answer's flag byte becomes 3.
    void listAnswer(Telegram& answer, const char* rowStart) {
        // This changes the caller's telegram, so walk clears the flag again before it uses the
        // answer as the next request.
        answer.Flag = 3;
        std::string line;
        if (formatRecord(e, answer, outMode, definition, rowStart, line)) append(std::move(line), answer, rowStart);
    }

    // A scale that stops answering ends the walk like the end of its table
    // would; the log names it, so that a cut list can be told from a whole one.
    void logSilent(std::uint16_t department, int answers) {
        writeLog(e, 20000, "kq_stm:StmListCmd",
                 linkText("list of record %d, department %d, cut after %d records: no answer from node %s", caller.Ken,
                          department, answers, e.protocol.silent.c_str()));
    }

    // Lists one table of one department and device. The first request asks for the first record;
    // each good answer is then sent back as the request for the next one. The walk ends at a
    // failed read or at a key that does not advance, so a table of three records takes four reads.
    void walk(std::uint16_t department, std::uint8_t device) {
        Telegram request;
        request.Len = caller.Len;
        request.Ken = caller.Ken;
        request.Steu = kSteuFirst;
        request.Abt = department;
        request.Ger = device;
        firstOfLastWalk = request;
        const bool blocks = caller.Ken == kBlockKen;
        // Copied before the caller's block number is set, since the block loop puts in its own
        // number.
        Telegram blockTemplate = request;
        if (blocks) request.Data[kBlockNumberByte] = caller.Data[kBlockNumberByte];
        const bool readBlocks = blocks && caller.Data[kBlockNumberByte] == 0;
        Telegram previous;
        bool havePrevious = false;
        int answers = 0;
        for (;;) {
            // The row colour follows the number of lines listed so far: none gives the even
            // colour, one the odd. A record and the blocks read with it share the colour.
            const char* rowStart = lines.size() % 2 == 0 ? kRowEven : kRowOdd;
            Telegram answer;
            const int r = LeseDaten(e, request, answer, 1);
            bool last = !goodResult(r);
            if (last && !e.protocol.silent.empty()) logSilent(department, answers);
            // The first answer has nothing to be compared with. Without this test a scale that
            // keeps sending the same record would hold the loop forever.
            const bool repeated = !last && havePrevious && !KeyAdvances(e, request, previous, answer);
            if (repeated) {
                writeLog(e, 20000, "kq_stm:StmListCmd",
                         linkText("list of record %d stopped: a scale repeated a record", caller.Ken));
                last = true;
            } else if (!last) {
                ++answers;
                anyAnswer = true;
                // Kept for invalid records too, because the next answer's key must advance past
                // this one whether or not it was listed.
                previous = answer;
                havePrevious = true;
                // An invalid record is only left out of the list; its key still carries the walk
                // on.
                if (CheckRecordData(e, answer) == 0) {
                    anyValid = true;
                    listAnswer(answer, rowStart);
                }
            }
            // Only a repeated record skips the blocks. They are also asked for after a failed main
            // read, so one last round of seven requests precedes the end of the walk. All seven
            // start from the same template key and differ only in the block number.
            if (readBlocks && !repeated) {
                for (int block = 1; block <= kBlocksPerRecord; ++block) {
                    Telegram blockRequest = blockTemplate;
                    blockRequest.Data[kBlockNumberByte] = static_cast<std::uint8_t>(block);
                    Telegram blockAnswer;
                    if (goodResult(LeseDaten(e, blockRequest, blockAnswer, 1)) &&
                        CheckRecordData(e, blockAnswer) == 0) {
                        listAnswer(blockAnswer, rowStart);
                    }
                }
            }
            if (last) break;
            // The answer's data holds the key to continue from. Flag, department, device, control
            // and length are set again, so that values from the answer do not steer the next read.
            request = answer;
            request.Flag = 0;
            request.Abt = department;
            request.Ger = device;
            request.Steu = kSteuNext;
            request.Len = caller.Len;
            // Taken before the next read, so the blocks are requested from the same position as
            // the main record of the coming pass.
            if (blocks) blockTemplate = request;
        }
    }

    // Closes the list by its form. VL2 gets an extra status line if nothing answered or nothing
    // was valid; otherwise its last line is marked with a leading '1'. CSV and SQL get one empty
    // line if nothing answered, and HTML gets nothing.
    void endOfAnswer() {
        std::string line;
        switch (outMode) {
            case kOutputVl2:
                if (!anyAnswer || !anyValid) {
                    // During a clone read a list without answers stays empty, with no status line.
                    if (!anyAnswer && e.lists.CloneReadActive == 1) break;
                    Telegram end = firstOfLastWalk;
                    end.Flag = 1;
                    end.Steu = anyAnswer ? kSteuNoValidRecord : kStatusNoRecord;
                    if (telegramToVl2Line(e, line, end) >= 0) append(std::move(line), end, kRowEven);
                } else if (!lines.empty() && !lines.back().empty()) {
                    lines.back()[0] = '1';
                }
                break;
            case kOutputCsv:
            case kOutputSql:
                if (!anyAnswer) append(std::string(), Telegram{}, kRowEven);
                break;
            default: break;
        }
    }

    // In a VL2 list the line marked '1' closes the answer and gets no LF. Two lines of 30 and 40
    // characters, the second marked, reserve 72 characters and give 71.
    std::string text() const {
        std::size_t size = 0;
        for (const std::string& l : lines) size += l.size() + 1;
        std::string out;
        out.reserve(size);
        for (const std::string& l : lines) {
            out += l;
            if (l.empty() || l.front() != '1') out += '\n';
        }
        return out;
    }
};

// Both numbers are padded with blanks to two places: device 3 with status 15 gives "[ 3|15]".
std::string deviceItem(int device, int status) { return linkText("[%2d|%2d]", device, status); }

}  // namespace

// Modes 0, 1 and 8 send the record, 2 to 6 read a single one and 7 lists the table. Another mode
// gives -1 and leaves `out` as it was. The list call passes device 0, so the departments come from
// the request or from the whole map.
int ReadByControl(Engine& e, int ken, int outMode, Telegram& tel, std::string& out) {
    switch (tel.accessMode()) {
        case 0:
        case 1:
        case 8: return WriteByDepartments(e, ken, outMode, tel, out);
        case 2:
        case 3:
        case 4:
        case 5:
        case 6: return ReadMerged(e, ken, outMode, tel, out);
        case 7: return StmListCmd(e, ken, 0, outMode, tel, out);
        default: return -1;
    }
}

// Chooses the departments, walks them and joins the lines. The result is 0 even if no scale
// answered; the caller has to read that from the text. A department in the request wins over
// `device`; device 0 means all departments of the map, and a number beyond kMaxNodes yields none.
int StmListCmd(Engine& e, int ken, int device, int outMode, Telegram& tel, std::string& out) {
    out.clear();
    // CheckRecordData fills this table during the walk, so names from an earlier list must go
    // first.
    if (ken == 204) e.turnoverReport.vendors = {};
    ListWalk list{e, outMode, tel, definitionText(outMode, ken), {}, false, false, {}};
    list.firstOfLastWalk.Len = tel.Len;
    list.firstOfLastWalk.Ken = tel.Ken;
    list.firstOfLastWalk.Steu = kSteuFirst;

    std::vector<std::uint16_t> departments;
    if (tel.Abt != 0) {
        departments.push_back(tel.Abt);
    } else if (device == 0) {
        departments = mapDepartments(e);
    } else if (device >= 1 && device <= kMaxNodes) {
        std::array<NetMapEntry, kMaxNodes + 1> map;
        CopyNetMap(e, map, false);
        const NetMapEntry& entry = map[static_cast<std::size_t>(device)];
        // The count is limited to the size of DepNo, so a larger DepCnt cannot read past the
        // array.
        const std::size_t count = std::min<std::size_t>(entry.DepCnt, entry.DepNo.size());
        departments.assign(entry.DepNo.begin(), entry.DepNo.begin() + static_cast<std::ptrdiff_t>(count));
    }

    const int recordClass = records::ClassifyKenID(tel.Ken);
    const bool onePass = recordClass == 1 ||
                         std::find(std::begin(kOnePassKens), std::end(kOnePassKens), tel.Ken) != std::end(kOnePassKens);
    // Leaves exactly one department: 3 and 5 become 3, and an empty choice becomes department 0,
    // so the record is still asked for once.
    if (onePass) departments = {departments.empty() ? std::uint16_t{0} : departments.front()};

    for (const std::uint16_t department : departments) {
        // Records of class 3 are walked device by device: query 1 counts the department's devices
        // and query 2 gives the i-th, from 1. Two departments with three devices each make six
        // walks.
        if (recordClass == 3) {
            const int count = NetMapQuery(e, 1, 0, department);
            for (int i = 1; i <= count; ++i) {
                list.walk(department, static_cast<std::uint8_t>(NetMapQuery(e, 2, i, department)));
            }
        } else {
            list.walk(department, static_cast<std::uint8_t>(device));
        }
    }
    list.endOfAnswer();
    out = list.text();
    return 0;
}

// Sends the record to its own department or to each one of the map in turn, changing tel.Abt as it
// goes. The answer is reset for each department, so the line and the result are those of the last
// one. Without departments it returns 3 and an empty text.
int WriteByDepartments(Engine& e, int, int, Telegram& tel, std::string& out) {
    out.clear();
    const std::vector<std::uint16_t> departments =
        tel.Abt != 0 ? std::vector<std::uint16_t>{tel.Abt} : mapDepartments(e);
    if (departments.empty()) return 3;
    std::string devices;
    Telegram answer;
    int result = 3;
    for (const std::uint16_t department : departments) {
        tel.Abt = department;
        answer = Telegram{};
        result = WriteToTargets(e, tel, answer);
        if (DepDevList(e, devices) > 0) {
            answer.Steu |= kStatusDeviceFailed;
        } else if (result == 3) {
            // Result 3 with no device reported by the map: the request's own device is named with
            // status 15, and a request without a device names none.
            answer.Steu |= kStatusDeviceFailed;
            devices = tel.Ger != 0 ? deviceItem(tel.Ger, 15) : std::string();
        }
    }
    std::string line;
    telegramToVl2Line(e, line, answer);
    out = line + devices;
    return result;
}

// Makes one read and gives back its result. On failure the request itself becomes the answer line,
// so `tel` comes back with flag 1 and a status: result 4 means no record, anything else a failed
// read. Only CSV is converted; the other forms get the VL2 line.
int ReadMerged(Engine& e, int ken, int outMode, Telegram& tel, std::string& out) {
    Telegram answer;
    const int r = LeseDaten(e, tel, answer, 1);
    std::string line;
    if (goodResult(r)) {
        telegramToVl2Line(e, line, answer);
    } else {
        tel.Flag = 1;
        tel.Steu = r == 4 ? kStatusNoRecord : kStatusReadFailed;
        telegramToVl2Line(e, line, tel);
    }
    if (outMode == kOutputCsv) line = records::Vl2ToCsvRow(line, definitionText(outMode, ken), recordOptions(e.config));
    out = std::move(line);
    return r;
}

// Asks each active place of the map for its text records, once per database, reusing `tel` for
// every request. The result is that of the last read, or 4 if no place is active, so it does not
// tell whether `out` holds lines.
int ReadTextRecords(Engine& e, int ken, int outMode, Telegram& tel, std::string& out) {
    out.clear();
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    const std::string definition = definitionText(outMode, ken);
    int result = 4;
    for (int place = 1; place <= kLastMapPosition; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        if (!activeEntry(entry)) continue;
        for (const Database& db : kTextDatabases) {
            tel.Ger = entry.Device;
            tel.Abt = entry.DepNo[0];
            tel.Steu = 2;
            // The database number is split low byte first: 23 gives the bytes 23 and 0.
            tel.Data[0] = static_cast<std::uint8_t>(db.number & 0xFF);
            tel.Data[1] = static_cast<std::uint8_t>(db.number >> 8);
            Telegram answer;
            result = LeseDaten(e, tel, answer, 0);
            // Stricter than the list walk: result 1 is passed over here as well.
            if (result != 0) continue;
            std::string line;
            if (telegramToVl2Line(e, line, answer) < 0) continue;
            if (outMode == kOutputCsv) {
                line = records::ReplaceCsvField(records::Vl2ToCsvRow(line, definition, recordOptions(e.config)), 5,
                                                db.name, ';');
            }
            out += line;
            out += '\n';
        }
    }
    return result;
}

// Runs the request once for each active place and joins the answers with LF. A line that cannot be
// parsed adds the error text for that device and the loop goes on. The result is that of the last
// request run, or 4 if none was.
int ReadAllDevicesId(Engine& e, int ken, int outMode, Telegram& tel, std::string& out) {
    out.clear();
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    int result = 4;
    for (int place = 1; place <= kLastMapPosition; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        if (!activeEntry(entry)) continue;
        // Record 206 for department 1 and device 3 gives "0002060002000103": the ID in five
        // digits, the department in four, the device in two.
        std::string line = linkText("0%05d0002%04d%02d", ken, entry.DepNo[0], entry.Device);
        if (vl2LineToTelegram(e, line, tel) < 0) {
            writeLog(e, 90000, "kq_stm", kUnknownIdLine);
            out += kUnknownIdLine;
        } else {
            std::string answer;
            result = ReadByControl(e, ken, outMode, tel, answer);
            out += answer;
        }
        out += '\n';
    }
    // Each device added an LF; the last one is taken off so that the text does not end with it.
    if (!out.empty()) out.pop_back();
    return result;
}

// Answers from the net map alone, after asking CopyNetMap for a refresh, whose result is returned
// and also shown in the header as 1 for success. Each place adds one item: device 4 gives "040" in
// state 2 and "041" in any other.
int ReadId5(Engine& e, int, Telegram&, std::string& out) {
    out.clear();
    std::array<NetMapEntry, kMaxNodes + 1> map;
    const int refresh = CopyNetMap(e, map, true);
    std::string items;
    int count = 0;
    for (int place = 1; place <= kMaxNodes; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        if (entry.NodeID != 0) {
            ++count;
            items += linkText("%02d%d", entry.Device, entry.State == 2 ? 0 : 1);
        } else {
            // An empty place still fills three characters, so that the n-th item belongs to place
            // n; it is not counted.
            items += "000";
        }
    }
    out = linkText("100005%04d000000%02d", refresh == 0 ? 1 : 0, count) + items;
    return refresh;
}

// MergeKey takes the key from the record kind of the request, and KeyBeyond compares the two
// answers by it.
bool KeyAdvances(Engine& e, const Telegram& request, const Telegram& previous, const Telegram& next) {
    return KeyBeyond(MergeKey(e.netMap.kenIds, request), previous, next);
}

// Gives 0 for a record to list and -1 for one to leave out; IDs without a rule pass. For record
// 204 it also stores the vendor's name, so calling it is more than a test.
int CheckRecordData(Engine& e, const Telegram& answer) {
    switch (answer.Ken) {
        case 200: return answer.Data[0] == 0 || answer.Data[1] == 0 || answer.Ger == 0 ? -1 : 0;
        case 204: {
            const std::uint8_t number = answer.Data[0];
            // Limits the table index. Numbers 103 to 200 are stored even when vx_mode then makes
            // the record invalid.
            if (number <= 200) {
                VendorName& v = e.turnoverReport.vendors[number];
                v.present = true;
                v.number = number;
                const char* name = reinterpret_cast<const char*>(answer.Data.data() + 1);
                // The name may fill all 20 bytes without a closing zero, so its length is searched
                // within that limit.
                v.name.assign(name, strnlen(name, 20));
            }
            // Vendor 150 is listed when vx_mode is 0 and left out otherwise; 201 is left out in
            // both cases.
            return number > 200 || (number > 102 && e.config.vx_mode != 0) ? -1 : 0;
        }
        case 209: return answer.Data[5] == 0 ? -1 : 0;
        case 210: {
            const std::uint16_t group = u16At(answer, 0);
            return group == 0 || group > 9999 ? -1 : 0;
        }
        case 214: return answer.Data[2] == 0 ? -1 : 0;
        case 215: return u32At(answer, 1) == 0 ? -1 : 0;
        case 216:
        case 218: return u16At(answer, 1) == 0 ? -1 : 0;
        case 269: return allZero(answer, 4, 14) ? -1 : 0;
        case 299: return allZero(answer, 4, 28) ? -1 : 0;
        default: return 0;
    }
}

// Appends to `text` without clearing it and returns how many devices it added. WriteByDepartments
// takes a count above 0 as a sign that a device failed.
int DepDevList(Engine& e, std::string& text) {
    int appended = 0;
    for (int node = 1; node <= kLastMapPosition; ++node) {
        const int device = NetMapQuery(e, 5, node, 0);
        const int status = NetMapQuery(e, 6, node, 0);
        if (device > 0 && status > 0) {
            text += deviceItem(device, status);
            ++appended;
        }
    }
    return appended;
}

int CheckKenID(Engine& e, int ken) {
    int result = 0;
    if (ken < 1 || ken > 998) {
        result = -2;
    } else if (records::KenIdTable().find(linkText("#%04d", ken)) == std::string::npos) {
        result = -1;
    }
    if (result != 0) writeLog(e, 90000, "kq_tools", linkText("Invalid KenID : %d %d", result, ken));
    return result;
}

void CloneDeviceList(Engine& e) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    // The marks are rebuilt from nothing, so places that have left the map lose theirs. Occupied
    // places are marked whatever their state.
    e.lists.CloneNodes = {};
    for (int place = 1; place <= kLastMapPosition; ++place) {
        if (map[static_cast<std::size_t>(place)].NodeID != 0) e.lists.CloneNodes[static_cast<std::size_t>(place)] = 1;
    }
}

// Gives 1 or 0 by whether the node's device type is set, and -1 if no place holds the node.
int DeviceFlag(Engine& e, int node) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    for (int place = 1; place <= kLastMapPosition; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        if (entry.NodeID == node) return entry.DevType != 0 ? 1 : 0;
    }
    return -1;
}

int DepartmentOfDevice(Engine& e, int device) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    int department = 0;
    for (int place = 1; place <= kLastMapPosition; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        // The loop does not stop at a match, so with the same device number at two places the
        // later one decides. Without a match the department stays 0.
        if (entry.NodeID != 0 && entry.Device == device) department = entry.DepNo[0];
    }
    return department;
}

int TextFieldInt(std::string_view text, int count) {
    // A count of 0 or less gives an empty field, and one beyond the text is cut to its length.
    // From "00123" with count 4 the value is 12.
    const std::size_t n = count > 0 ? std::min<std::size_t>(static_cast<std::size_t>(count), text.size()) : 0;
    const std::string_view field = text.substr(0, n);
    // The field ends at a zero byte, as the copied buffer did.
    return platform::atoi32(field.substr(0, field.find('\0')));
}

namespace {

// Record 200 as its write layout puts it in a line (characters from 0):
//   16..17 NodeID   18..19 device   20..21 AnzAbt, 1..16
//   22..85 Abt1..Abt16, four digits each, the first AnzAbt from 1
//   86 VerbMode 0..2   87..88 DBKreis   89 GerKreis 0..9
//   90..100 ProgNr, 11 characters   101 GerType 0..9
constexpr std::size_t kConfigurationLineSize = 102;
constexpr std::size_t kCountAt = 20;
constexpr std::size_t kDepartmentsAt = 22;
constexpr std::size_t kNetModeAt = 86;
constexpr std::size_t kDeviceCircleAt = 89;
constexpr std::size_t kProgramAt = 90;
constexpr std::size_t kProgramSize = 11;
constexpr std::size_t kDeviceTypeAt = 101;
// Sixteen fields of four digits from character 22 end at 86, where the mode field begins; a change
// here moves every later position.
constexpr int kMaxConfigDepartments = 16;

// Signs, blanks and an empty field are refused here, before the text is converted to a number.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A number of `width` digits at `at` within min..max, or -1.
int digitsAt(std::string_view line, std::size_t at, std::size_t width, int min, int max) {
    // substr throws if `at` lies past the end, so the line's length must have been checked before.
    const std::string_view text = line.substr(at, width);
    if (!allDigits(text)) return -1;
    const int value = platform::atoi32(text);
    return value >= min && value <= max ? value : -1;
}

// Whether the line holds a network configuration a scale can take as its
// primary configuration: the layout's length, a department count the record
// holds, every department four digits (the counted ones from 1), the
// one-digit fields within their ranges and a program number of printable
// characters that is not blank.
bool wellFormedConfiguration(std::string_view line) {
    // Has to come first: the reads at fixed positions below rely on this length.
    if (line.size() != kConfigurationLineSize) return false;
    const int count = digitsAt(line, kCountAt, 2, 1, kMaxConfigDepartments);
    if (count < 0) return false;
    for (int n = 0; n < kMaxConfigDepartments; ++n) {
        // With a count of 2 the first two departments must be 1 to 9999, while the other fourteen
        // may be "0000" but still need four digits.
        if (digitsAt(line, kDepartmentsAt + 4 * static_cast<std::size_t>(n), 4, n < count ? 1 : 0, 9999) < 0) {
            return false;
        }
    }
    if (digitsAt(line, kNetModeAt, 1, 0, 2) < 0 || digitsAt(line, kDeviceCircleAt, 1, 0, 9) < 0 ||
        digitsAt(line, kDeviceTypeAt, 1, 0, 9) < 0) {
        return false;
    }
    const std::string_view program = line.substr(kProgramAt, kProgramSize);
    // Bytes from 0x80 up fail whether char is signed or not: they are either below 0x20 or above
    // 0x7E.
    const bool printable = std::all_of(program.begin(), program.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
    return printable && program.find_first_not_of(' ') != std::string_view::npos;
}

}  // namespace

// Turns a checked line into record 2 with 49 data bytes. A line that fails the check gives -1 and
// leaves `t` untouched. Department and device of the telegram are not set here.
int ParseDepConfig(std::string_view line, Telegram& t) {
    if (!wellFormedConfiguration(line)) return -1;
    auto field = [&](std::size_t from, int count) {
        return TextFieldInt(from < line.size() ? line.substr(from) : std::string_view(), count);
    };
    t.Flag = 0;
    t.Len = 49;
    t.Ken = 2;
    t.Steu = 0;
    std::fill(t.Data.begin(), t.Data.begin() + 49, std::uint8_t{0});
    // The writer fills the bytes in call order, so the order of the calls below is the layout:
    // count at 1, departments at 2 to 33, mode at 34, circles at 35 and 36, program at 37 to 47,
    // type at 48.
    platform::ByteWriter w(std::span<std::uint8_t>(t.Data.data(), 49));
    const int count = field(kCountAt, 2);
    w.u8(1);  // NodeID
    w.u8(static_cast<std::uint8_t>(count));
    std::printf("AbtAnz %d\n", count);
    for (int n = 0; n < kMaxConfigDepartments; ++n) {
        const int department = field(kDepartmentsAt + 4 * static_cast<std::size_t>(n), 4);
        w.u16le(static_cast<std::uint16_t>(department));
        std::printf("Abt[%d] %d\n", n, department);
    }
    const int netMode = field(kNetModeAt, 1);
    const int deviceCircle = field(kDeviceCircleAt, 1);
    const int deviceType = field(kDeviceTypeAt, 1);
    w.u8(static_cast<std::uint8_t>(netMode));
    // The database circle is always 4: characters 87 and 88 are not used.
    w.u8(4);
    w.u8(static_cast<std::uint8_t>(deviceCircle));
    // The extra zero byte ends the text for the %s print below; only the eleven characters go into
    // the record.
    char program[kProgramSize + 1] = {};
    line.copy(program, kProgramSize, kProgramAt);
    for (std::size_t i = 0; i < kProgramSize; ++i) w.u8(static_cast<std::uint8_t>(program[i]));
    w.u8(static_cast<std::uint8_t>(deviceType));
    std::printf("NetMode %d\n", netMode);
    std::printf("DBK %d\n", 4);
    std::printf("GerKreis %d\n", deviceCircle);
    std::printf("GerTyp %d\n", deviceType);
    std::printf("szWrk %s\n", program);
    std::fflush(stdout);
    return 0;
}

}  // namespace engine
