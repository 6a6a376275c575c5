#pragma once
// List reads: a record table walked on the scales with first-record and
// next-record reads, department by department and, for records kept per
// device, device by device; every valid record written as a VL2 line, a CSV
// row, an HTML table row or an SQL statement. Around the walk: the dispatch
// by access mode, the write to each department, the merged single read, the
// readers of record 297 (text databases), of the records read from every
// active device and of record 5 (the device list), the validity test of
// answers, the record-ID test of the command layer, and small queries over
// the network map.
//
// Output modes: 1 CSV rows, 2 VL2 lines (the last one a type-1 end line),
// 3 HTML table rows, 4 SQL statements; any other value VL2 lines without the
// end-of-answer handling.
//
// A walk stops at the first read that gets no good answer, and also at an
// answer whose key does not lie beyond the one before it: a scale that
// answers a next-record read with the same record again cannot keep a list
// going for ever.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/telegram.h"

namespace engine {

struct Engine;

enum OutputMode : int { kOutputCsv = 1, kOutputVl2 = 2, kOutputHtml = 3, kOutputSql = 4 };

// Access modes of a list walk's requests.
inline constexpr std::uint16_t kSteuFirst = 3;
inline constexpr std::uint16_t kSteuNext = 5;
inline constexpr std::uint16_t kSteuList = 7;
// Status values of the control word's top four bits.
inline constexpr std::uint16_t kStatusNoRecord = 0x4000;
inline constexpr std::uint16_t kStatusReadFailed = 0xD000;
inline constexpr std::uint16_t kStatusDeviceFailed = 0xF000;
inline constexpr std::uint16_t kSteuNoValidRecord = 0x4007;

// The list module's state that outlives one call.
struct ListState {
    // One flag per net-map position 1..63 with a node (index 0 unused).
    std::array<std::uint8_t, 64> CloneNodes{};
    // Set by the clone mode around its lists: a VL2 list without any answer
    // then gives no end line.
    int CloneReadActive = 0;
};

// By the low four bits of tel.Steu: 0, 1, 8 WriteByDepartments; 2..6
// ReadMerged; 7 StmListCmd (device 0); 9..15 -1 with no answer text.
int ReadByControl(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out);
// The list walk; always 0.
int StmListCmd(Engine& e, int ken, int device, int outMode, records::Telegram& tel, std::string& out);
// Writes tel to every department it names (its Abt, else all departments
// of the map): the VL2 line of the last answer and the "[dev|status]" items
// of devices that did not answer. Without any department nothing is
// written: an empty answer and 3.
int WriteByDepartments(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out);
// One merged read; a failed read answers the request's own line with flag 1
// and status 4000 (no good answer) or D000 (any other failure).
int ReadMerged(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out);
// The databases 20, 21 and 23 of record 297 from every active device.
int ReadTextRecords(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out);
// One merged read of the ID from every active device, one line each.
int ReadAllDevicesId(Engine& e, int ken, int outMode, records::Telegram& tel, std::string& out);
// The device list of record 5 as one VL2 end line; the status poll's
// result (the node ID of the first device reached, 0 when none).
int ReadId5(Engine& e, int ken, records::Telegram& tel, std::string& out);

// Whether the answer `next` lies beyond `previous` in a first/next walk of
// `request`'s record: by the record's key, or, for a record without a key,
// by being another record.
bool KeyAdvances(Engine& e, const records::Telegram& request, const records::Telegram& previous,
                 const records::Telegram& next);
// 0 valid, -1 invalid; an answer of record 204 also fills the vendor names
// of the turnover reports.
int CheckRecordData(Engine& e, const records::Telegram& answer);
// Appends "[%2d|%2d]" (device, status) for each node of NodePairTable with
// both above 0; the number appended.
int DepDevList(Engine& e, std::string& text);
// 0 known; -1 missing from the record-ID attributes; -2 out of 1..998.
int CheckKenID(Engine& e, int ken);
void CloneDeviceList(Engine& e);
// 1 the node's device-type flags are set, 0 clear, -1 no such node.
int DeviceFlag(Engine& e, int node);
// The first department of the device (the last map entry that carries it
// wins), 0 when none.
int DepartmentOfDevice(Engine& e, int device);
// A VL2 line of record 200 as the record-2 Telegram for its device; prints
// each value on standard output. 0, or -1 (nothing printed, `t` untouched)
// when the line is no well-formed network configuration: a scale would
// restart with it.
int ParseDepConfig(std::string_view line, records::Telegram& t);
// The decimal value of the first `count` characters (atoi rules).
int TextFieldInt(std::string_view text, int count);

}  // namespace engine
