#pragma once
// The field lists of a table transfer: the telegram widths of the scale
// field list, the transfer field list TBF built from a table-file header and
// matched against the scale's list, and the record filter of sends.
//
// Each operation reads and writes the run's telegram state (the attribute
// rows, their widths and `_Q_Feldanz`, `_Q_Nummer`) and returns a level:
// 0 success, otherwise the level that goes with the status it leaves.
// Debug lines go to the run's trace print at level 9.
#include <cstdint>
#include <span>

#include "ovrix_run/run.h"
#include "tables/field_list.h"

namespace ovrix::convert {

// Header versions of the two header kinds the conversion writes.
inline constexpr std::uint16_t kHeaderVersionHE922 = 200;
inline constexpr std::uint16_t kHeaderVersionHE93 = 250;

// PCgetlen: the telegram width of every attribute row into the width array
// and their sum into `recordLength`; with `padding`, a text-kind field of odd
// declared length counts one byte more (the binary block form). INTBFEX rows
// become optional. Level 0, or 4 with 25099 at the first row it refuses.
std::uint16_t PCgetlen(Run& run, std::uint16_t& recordLength, bool padding);

// PCfbl: TBF from a table-file header as read (HE93 or HE922). With bit 0 of
// the telegram state's option flags the file's list becomes the scale field
// list; otherwise each scale field is looked up in the file's list by
// symbol. Level 0; 3 with 25096 (more than 100 fields, nothing built); 4 with
// 25099 when a field's type is refused (the others are built).
std::uint16_t PCfbl(Run& run, tables::TBF& tbf, std::span<const std::uint8_t> header, Status& status);

// PCsetfbl: copies the scale field list into the transfer record and sets
// `fileListFlag` when the header's list differs from it (symbol, length,
// type, key flag, position, or fewer fields); then builds TBF from the
// header. A failing build leaves its status and level in the transfer record
// and clears the flag.
std::uint16_t PCsetfbl(Run& run, std::uint16_t headerVersion, std::uint8_t& fileListFlag,
                       std::span<const std::uint8_t> header, QtrFile& file, tables::TBF& tbf);

// qtr_filter modes: 2 checks minimum and maximum, 1 does not.
inline constexpr int QTF_FILTER = 2;
inline constexpr int kFilterKeyRangesOnly = 1;

// qtr_filter: whether the key field `fieldIndex` of an R or S send may go to
// a scale that filters (type S from version 250, type A from 999). `value`
// holds `width` (2 or 4) bytes in the PC's order. Level 0, or 2 with 25111 to
// 25115 in `_Q_Nummer`: the record is to be left out.
std::uint16_t qtr_filter(Run& run, std::span<const std::uint8_t> value, std::size_t fieldIndex, std::uint16_t width,
                         int mode);

}  // namespace ovrix::convert
