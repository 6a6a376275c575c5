#pragma once
// Status numbers of the record conversion, the received-table headers, the
// status file and the receipt-journal check. Each goes with the error level
// its operation documents.
#include "ovrix_run/status.h"
#include "tables/field_list.h"

namespace ovrix::convert {

// Error levels of the record converters: a record left out by the key
// filter, an error that ends the transfer's try, a record refused.
inline constexpr std::uint16_t kLevelFiltered = 2;
inline constexpr std::uint16_t kLevelStop = 3;
inline constexpr std::uint16_t kLevelRefused = 4;

inline constexpr Status kTooManyFields = 25096;   // a header lists more than 100 fields (level 3)
using tables::EDV_ATRTYP;                         // 25099: attribute type not accepted (level 4)
inline constexpr Status kNoFieldInBlock = 25100;  // a received block holds no field of TBF: a dummy frame
using tables::kVarTypeRefused;                    // 25102: VARSTRUCT sub-type above 5 (level 4)
inline constexpr Status kVardataTooLong = 25103;  // a VARDATA length word above its field (level 3)
inline constexpr Status kKeyBelowMinimum = 25111;
inline constexpr Status kKeyAboveMaximum = 25112;
inline constexpr Status kKeyBelowRange = 25113;
inline constexpr Status kKeyAboveRange = 25114;
inline constexpr Status EDV_KEYNID = 25115;  // the key-range entry names another field
inline constexpr Status kFileOpenFailed = 25133;
inline constexpr Status kFileWriteError = 25134;  // a record could not be written, or no count position
inline constexpr Status kTableFileEmpty = 25135;  // empty file, unreadable header, or no HE93 status copy
inline constexpr Status kNoRecord = 25149;
inline constexpr Status kParameterFileEmpty = 25151;
inline constexpr Status kOtherProgramVersion = 25152;  // the file was written for another scale program
inline constexpr Status kReceiptNumberChanged = 25166;
inline constexpr Status kSentinelRecord = 25167;

}  // namespace ovrix::convert
