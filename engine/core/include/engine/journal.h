#pragma once
// The ticket journal: every scale's journal lines (record 814, 34 bytes a
// line, up to 14 in an answer) are fetched pass after pass through the
// write protocol, with this module's own request source and answer sink,
// into a capture file of 48-byte line records (the 14-byte header and one
// line), and then turned into CSV rows (lists 911 and 914), SQL statements
// or record-512 VL2 lines.
//
// Journal line (offsets into the line; u16 and i32 little-endian):
//   0 u16 BonNr   2 u8 day   3 u8 month   4 u8 year (two digits)
//   5 u8 hour     6 u8 minute   7 u16 PosNr   9 u8 RecType
//  10 u16 AbtNr  12 u8 Geraet  13 u8 BedNr  14 u8 BuSto
//  15..33 the fields of the line type
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "platform/file.h"
#include "records/telegram.h"

namespace engine {

struct Engine;

inline constexpr std::uint16_t kJournalKen = 814;
inline constexpr std::size_t kJournalLineSize = 34;
inline constexpr std::size_t kLineRecordSize = records::kTelegramHeaderSize + kJournalLineSize;
// A journal request: the header and the line's first 9 bytes (its position).
inline constexpr std::size_t kJournalRequestSize = 23;
inline constexpr std::size_t kJournalPositionSize = kJournalRequestSize - records::kTelegramHeaderSize;
// No real journal needs this many passes: a pass moves every scale on by up
// to 14 lines, and a scale's journal holds far fewer than 100,000 answers.
inline constexpr int kJournalPassLimit = 100000;
inline constexpr const char* kJournalEndLine = "1005120006000000255";

using LineRecord = std::array<std::uint8_t, kLineRecordSize>;
using JournalPosition = std::array<std::uint8_t, kJournalPositionSize>;

// The data of a record-512 request; 0 in a field does not filter.
struct JournalFilter {
    std::uint8_t day = 0;
    std::uint8_t month = 0;
    std::uint8_t year = 0;
    std::uint16_t firstBon = 0;
    std::uint16_t lastBon = 0;
};

struct JournalState {
    platform::File capture;  // the line records of the read running now
    std::string capturePath;
    bool captureIsTemporary = false;
    platform::File log;  // kQTaf.Log, at log level 3
    // Per node 1..64: the request that asks for the line after the last
    // line that node sent.
    std::array<std::array<std::uint8_t, kJournalRequestSize>, 65> BonHeaderTable{};
    JournalFilter filter;
    bool reading = false;  // a record-512 read is under way (mode 1)
    // Per node, during a read: every request its lines have led to. A line
    // that leads to one of them again is one the scale has already sent: it
    // is dropped and the node is done for this read (cutOff), so a scale
    // that keeps changing its answers cannot keep the read going for ever.
    std::array<std::set<JournalPosition>, 65> asked;
    std::array<bool, 65> cutOff{};
    std::array<bool, 65> tookLines{};  // in the pass running now
    // The read ends after this many passes whatever the scales send
    // (kJournalPassLimit; tests lower it).
    int passLimit = kJournalPassLimit;
};

// The whole journal of every scale as CSV (output mode 4: SQL); flag 1
// keeps the receipt totals (line type 3) only. 0, or -1 when the capture
// file does not open (answer unchanged).
std::int32_t TafRead(Engine& e, int flag, int outputMode, std::string& answer);
// The journal filtered by the request's data as record-512 lines, closed by
// the end line. Always 0.
std::int32_t TafId512(Engine& e, int mode, const records::Telegram& request, std::string& answer);
// CSV and SQL text of the capture file, from its start: the count of line
// records read.
std::int32_t TafToCsv(Engine& e, int flag, int outputMode, std::string& answer);
std::int32_t TafToSql(Engine& e, int flag, int outputMode, std::string& answer);
// Mode 0 fetches the journal for the filter; mode 1 gives the next
// record-512 line, an empty line for a dropped one, or the end line.
void TafToVl2Lines(Engine& e, std::string& line, int mode, const JournalFilter& filter);
// With an empty path the capture file is a new file of its own in the data
// folder, removed when it is closed.
void OpenTafFile(Engine& e, const std::string& path);
void CloseTafFile(Engine& e);

// The CSV row and the SQL statement of one line record (empty for a line
// type without a row).
std::string journalCsvRow(const LineRecord& r);
std::string journalSqlRow(Engine& e, const LineRecord& r);

}  // namespace engine
