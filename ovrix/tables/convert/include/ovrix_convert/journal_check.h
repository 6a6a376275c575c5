#pragma once
// The check of a fetched receipt journal (tables BOKA and BOKS), in place,
// through the table-file library, on two fields of every record: STYP (the
// record's sub-type, 16 bits) and BONU (the receipt number, 32 bits).
//
// A receipt is a start record (STYP 1), item records and an end record
// (STYP = the end marker E: 4 for scale programs below 7.00, 10000 from
// 7.00), all with the receipt number. 9995 marks a record of a receipt the
// journal holds only in part; 9996 to 9999 are sentinel records. A record is
// flagged by adding the group offset to its STYP (values above 10000 count
// as flagged already), so that the consumer of the file skips its receipt.
//
// Both operations remove "<journal>.idx" first, leave a journal that cannot
// be opened alone (result 1), and examine only journals of two records or
// more.
#include <cstdint>
#include <string>

#include "ovrix_run/run.h"

namespace ovrix::convert {

// boka_check_end: marks the records behind the journal's last end record
// (or sentinel) with 9995, walking back from the last record. 1 when the
// journal ends with a complete receipt, 0 when records were marked.
int boka_check_end(const std::string& journal, std::int16_t endMarker);

// boka_mark_groups: flags every receipt that holds a sentinel record or a
// change of receipt number, writing the messages 25167 (level 4, "BOKA
// STYP=n") and 25166 (level 1) into the console and the logs. 1 when nothing
// was flagged, 0 when records were flagged or a 9995 record was met.
int boka_mark_groups(Run& run, const std::string& journal, std::int16_t endMarker, std::int16_t groupOffset);

}  // namespace ovrix::convert
