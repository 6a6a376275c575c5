#pragma once
// The parameter field of a command: a short byte string (P_Feld, its length
// in P_len) that the table transfer sends with the command's request. Three
// producers fill it:
//
//   qtr_tpar          the options: /ptab and /ptyp, each blank-padded to 6
//                     characters (more are not taken), the table first; or,
//                     without either, the /pext text as it is
//   time_table_fill   the payload of the TIME table (below)
//   send_file_check   the records of a parameter file, or the selected field
//                     symbols of the data file's header (below)
//
// The field holds at most 232 bytes (kParameterDataMax). Whatever would
// take it past them (a long /pext text, too many key marks or symbols, too
// many parameter records) is refused with 25126 at level 3; nothing is cut
// and nothing is copied past the field.
//
// TIME payload, numbers in the scale's byte order, by the scale's program
// version V and type letter T:
//   A  T 'S' from V 250, T 'A' from V 281   6 bytes  u16 time-out, u16 menu, u16 AUSW
//   B  T 'S' from V 160, T 'A' from V 206  14 bytes  u16 time-out, 8 zero bytes,
//                                                      u16 menu, u16 AUSW
//   C  otherwise                            8 bytes  u16 menu, u16 time-out, u32 AUSW
// The time-out is the device's SOUT, or the execution time-out when SOUT is
// 0, of which the low 16 bits are sent.
//
// send_file_check, by the command and its parameter file:
//   'S' without parameter file    nothing
//   'R' without parameter file    "SYMB," for every optional field of the
//                                 data file's header, the last ',' made ';'
//   'R' with parameter file       its records, in the binary form without
//                                 pad bytes (values in the scale's order):
//                                   0   u16  key mark: 1 adds "SYMB,"
//                                   2   i32  lower bound
//                                   6   i32  upper bound
//                                   10  5    field symbol (4 characters used)
//                                   15  u16  range mark: 1 adds the range to
//                                            the key-range table (5 at most)
//                                 the last ',' made ';'
//   other letters                 the parameter file's first record: on the
//                                 HDLC link its binary block data, on the
//                                 other links its ESC text in the send buffer
// The header's field list becomes the scale field list of the transfer.
#include <cstddef>
#include <cstdint>

#include "ovrix_convert/table_to_telegram.h"
#include "ovrix_run/run.h"

namespace ovrix::control {

// Parameter data the field cannot take, or a parameter file whose header is
// of no table kind.
inline constexpr Status kParameterFieldError = 25126;
// send_file_check's result when a parameter file holds more key ranges than
// the table has entries.
inline constexpr Status kTooManyKeyRanges = 4;

// qtr_tpar: the parameter field from the options of the command line; the
// record's saved data-file position becomes 0. 0, or 25126 (level 3 in the
// record) for a /pext text longer than the field.
Status qtr_tpar(Run& run, QtrFile& file, const CmdPar& options);

// time_table_fill: for the table "TIME" the payload above, with `menuTime`
// (-1 for none) stored first into the device's MENU; other tables are left
// as they are. 0.
Status time_table_fill(Run& run, QtrFile& file, DevfRec& device, std::int32_t menuTime);

// send_file_check: the parameter field from the parameter file or from the
// data file's header. `text` is the send buffer of the work record that
// goes out with the request on links other than HDLC. 0; 4 for a sixth key
// range; or the status of the step that failed (the header read, the field
// list, the record reader, 25126 for a header of another size or a field
// that would overflow), also in the record with level 3.
Status send_file_check(Run& run, QtrFile& file, convert::SendText* text);

// The parameter field as the data of the request in `tel`: at most P_len
// bytes, and never more than the field holds.
void takeParameterData(Tel& tel, const QtrFile& file);

}  // namespace ovrix::control
