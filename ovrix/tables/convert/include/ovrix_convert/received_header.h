#pragma once
// Headers of received tables and the status file of sends.
//
// A received table's header carries, besides what the table-file format
// fixes, the scale's program information (offsets 16..155 and FLAG at 256),
// this program's own version 9.62, file time and number (156..175), up to 80
// bytes of the request's parameter data (176, blank-filled), the scale
// number (336) and the field list the scale reported. Its kind follows the
// scale: HE93 for type S from version 250 and type A from 281, HE922 for
// type S 150..249 and type A 207..280, none otherwise.
//
// The set tables get their field list from the answer:
//   PARA    the attribute rows
//   WARE    HE93: one slot WARE (INTEGER 10), record length 8, or for a
//           warehouse list WMAX (INTEGER 3) and WEXT (VARSTR 128), record
//           length 130; HE922: always the WARE slot. One record:
//             u16 10, the 8 answer bytes        (WARE)
//             u16 132, i16 list length - 1, the 128 list bytes   (WMAX/WEXT)
//   FILTER  HE93: CONF (INTEGER 1), MINI (INTEGER 9), MAXI (INTEGER 9),
//           SYMB (STRING 5), KEYF (INTEGER 1), record length 17; one record
//           per attribute row:
//             u16 19, u16 optional flag, u32 low word of the minimum,
//             u32 low word of the maximum, 4-character symbol and 0,
//             u16 key flag
//
// The status file: the data file's HE93 header with the fields ERRN and
// ERRL (INTEGER 9, 0..65535, optional) put in front of its field list
// (field-list length + 52, record length + 8), then per record sent:
//   u16 data record's length + 8, u32 status number, u32 error level,
//   the data record's bytes behind its length word.
//
// The data file and the status file are the run's transfer streams.
#include <array>
#include <cstdint>
#include <span>

#include "ovrix_run/run.h"
#include "platform/file.h"

namespace ovrix::convert {

// The caller's copy of a header.
using HeaderBuffer = std::array<std::uint8_t, 2946>;

// Modes of qtr_mkhead.
inline constexpr int kHeaderNew = 1;
inline constexpr int kHeaderRewrite = 2;
inline constexpr int kHeaderCount = 3;

// Modes of qtr_rdhead.
inline constexpr int kReadAppend = 1;     // header and field list, written for this scale program
inline constexpr int kReadParameter = 3;  // the parameter file, which must hold records
inline constexpr int kReadHeader = 4;     // header only
inline constexpr int kReadFields = 6;     // header and field list

// The scale's program information into a header: VERS, REV, DATE, PROG
// (11 characters and a zero), KUND, SOND, LDBV, LDBR, IBDT, COPG and ten
// blanks at offsets 16 to 155, and with `withFlag` FLAG at 256.
void writeScaleProgram(std::span<std::uint8_t> header, const ScaleProgram& scale, bool withFlag);

// qtr_mkhead, mode 1: a new header for the received table at the stream's
// position (and, for 'N' FILTER, its records behind it), copied into
// `header`. Mode 2: the header in `header` rewritten at the start with the
// scale program information of the run. Mode 3: the record count in `header`
// written into the file; the stream's position is kept. For the letter 'N'
// the WARE record is appended and the stream closed; a file left empty is
// removed. 0, or 25134 when the count cannot be positioned or a write fails.
Status qtr_mkhead(Run& run, platform::File& stream, HeaderBuffer& header, QtrFile& file, int mode);

// qtr_rdhead: opens the data file (the parameter file in mode 3) when no
// data stream is open and reads its header into `header`; modes 1 and 6 put
// its field list into the attribute rows. Leaves the stream at the first
// record. `version` is 250 (HE93), 200 (HE922) or 0, `count` the header's
// record count (-1 for an unknown header). Level 0, or the level of a
// failure with its status in the transfer record and the telegram state:
// 25133 (level 1 for 'H', else 3), 25135, 25151 (3), 25152 (1).
std::uint16_t qtr_rdhead(Run& run, HeaderBuffer& header, QtrFile& file, std::uint16_t& version,
                         std::uint16_t& headerLength, std::int32_t& count, int mode);

// qtr_inistat: opens the status file of a send: the file of an earlier try
// when records were acknowledged (mode 0 at the resume position, else at
// its end), otherwise a new one made from the data file's header. Level 0 or
// the level of a failure (25133; 25135 when the data file is no HE93 table).
std::uint16_t qtr_inistat(Run& run, QtrFile& file, int mode);

// qtr_fillstat: one status record with `status` and `level` per data record
// from `firstRecord` (counted from 0) on, and the data file's record count
// into the status header. 0, 25134 when the count cannot be positioned, or
// the status of opening the data file.
Status qtr_fillstat(Run& run, QtrFile& file, std::int32_t firstRecord, Status status, std::uint16_t level);

// qtr_fillhead: an HE93 header from the run's values and attribute rows in
// `header`, its record length from PCgetlen. Returns PCgetlen's level.
std::uint16_t qtr_fillhead(Run& run, HeaderBuffer& header, QtrFile& file);

}  // namespace ovrix::convert
