#pragma once
// The VL2 line codec: one record as a fixed-width text line and as the data
// bytes of a Telegram, converted by the record ID's layout in the record
// dictionary.
//
// VL2 line (8-bit text, no line end):
//   char  0      record type 0..3 (0 request from the PC, 1 last answer line,
//                3 list answer line)
//   chars 1..5   record ID, decimal, leading zeros
//   chars 6..9   control word, 4 hexadecimal digits (upper case when written)
//   chars 10..13 department, decimal
//   chars 14..15 device, decimal
//   chars 16..   the fields in layout order, each exactly its width; a
//                variable-width text field (always last) may be shorter
//
// Lines are growing strings: the longest layout makes 799 characters, and no
// fixed buffer limits a line or a file row.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "records/options.h"
#include "records/record_dict.h"
#include "records/telegram.h"

namespace records {

using RecordData = std::array<std::uint8_t, kTelegramDataSize>;

// Parses the line by its layout into `record` (cleared first) and `header`:
// the number of data bytes (at most 497), or -1 when the line has no
// definition (record and header then hold nothing useful). The options'
// vx mode and country variant decide how field codes and texts read.
int Vl2TextToRecord(std::string_view line, RecordData& record, Vl2Header& header, const Options& options = {});

// Writes the record `data` as a line by the layout its header (and first data
// byte) selects: the length of the line, counting the terminating zero byte
// of a variable-width last field as the scales' tools always did, or -1 when
// the record has no definition (`line` untouched). `line` never holds that
// zero byte. Reads never go past `data`; missing bytes read as zero.
int RecordToVl2Text(std::span<const std::uint8_t> data, const Vl2Header& header, std::string& line,
                    const Options& options = {});

// "%8.*f" with at most 6 significant digits: 1 and `text` set, or 0 when the
// value has more than 6 integer digits (text untouched).
int FormatDouble(double value, std::string& text);

// A VL2 line into `t` (Flag, Ken, Steu, Abt, Ger, Len, Data; the other
// header bytes stay): the data length, or -1 with `t` untouched. With the
// code-page mode 1 the caller's line is converted to the OEM code page first.
int StmVl2ToBin(std::string& line, Telegram& t, const Options& options = {});

// An answer Telegram as a VL2 line (department and device cleared by the
// record ID's class): the line's length or -1 (`line` untouched).
int StmBinToVl2(std::string& line, const Telegram& t, const Options& options = {});

// VL2 text file -> file of 511-byte Telegrams, and back. 0, or -1 when a
// file cannot be opened or the new file cannot be written (it then keeps
// its old bytes and goes to `report`); lines and records that do not
// convert are skipped.
int Vl2FileToBin(const std::string& vl2Path, const std::string& recordPath, const Options& options = {},
                 WriteFailureReport* report = nullptr);
int BinFileToVl2(const std::string& recordPath, const std::string& vl2Path, const Options& options = {},
                 WriteFailureReport* report = nullptr);

// A type-0 list request line of the ID with zero/blank key fields by the
// field list (style-0 field text without its "N5;S4;N4;N2;" head).
std::string Vl2HeaderLine(int ken, std::string_view fieldList);
// The default list request line of a record ID.
std::string BuildListRequestLine(int ken);

}  // namespace records
