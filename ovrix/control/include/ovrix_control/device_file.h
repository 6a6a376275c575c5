#pragma once
// The device file: a table file with the table name "DEVICE" and one record
// of 43 fields holding the settings of one scale connection.
//
// File: an HE922 header (1346 bytes), then the record length word (284,
// counting itself) and 282 data bytes, the fields in file order at their
// storage widths, little-endian:
//
//   no. symbol type len width default   no. symbol type len width default
//    1  DDID   INT   2   2   0           23  IAKT   VSTR  2   2   "N"
//    2  INTL   INT   2   2   0           24  IDNA   VSTR  8   8   "UHR"
//    3  BASE   INT   5   4   0           25  MOTY   INT   2   2   0
//    4  DEVI   VSTR 22  22   "COM1"      26  MOST   INT   2   2   1
//    5  DSTA   INT   2   2   3           27  TELN   VSTR 32  32   ""
//    6  SRCA   INT   2   2   1           28  RCMD   INT   3   2   1
//    7  DBIT   INT   1   2   8           29  LOZE   INT   2   2   24
//    8  PARI   VSTR  2   2   "N"         30  ELOG   VSTR 66  66   "qtr_err.log"
//    9  STOP   INT   1   2   1           31  INMO   INT   2   2   1
//   10  BAUD   INT   5   4   19200       32  MENU   INT   1   2   0
//   11  BCHK   INT   1   2   1           33  AUSW   INT   5   4   100
//   12  PFTI   INT   4   2   0           34  SOUT   INT   5   4   0
//   13  FRTI   INT   4   2   0           35  TOUT   INT   4   2   0
//   14  RETR   INT   3   2   3           36  MTMO   INT   4   2   5
//   15  WIND   INT   2   2   1           37  FLOW   INT   2   2   2
//   16  SYNC   INT   1   2   0           38  KENN   INT   2   2   0
//   17  SYNT   INT   4   2   0           39  COMP   INT   4   2   0
//   18  IDLE   INT   4   2   0           40  PACK   INT   4   2   0
//   19  PROT   INT   1   2   2           41  BLCK   INT   4   2   0
//   20  STYP   VSTR  2   2   "S"         42  FUSR   VSTR 36  36   ""
//   21  PASS   INT   1   2   0           43  FCHA   INT   4   2   0
//   22  PTXT   VSTR 36  36   ""
//
// Older files end their record earlier: data lengths 232 (fields 1 to 35),
// 234 (to 36), 236 (to 37) and 244 (to 41) are read too.
#include <cstdint>
#include <string>
#include <vector>

#include "ovrix_run/run.h"

namespace ovrix::control {

inline constexpr std::size_t kDeviceFields = 43;
inline constexpr std::uint16_t kDeviceDataLength = 282;

// qtr_filldev: reads the device file into the record, or writes the default
// file when none exists (25163). Other results: 0, 25155, 25158, 25160, or
// the status of the environment overrides.
Status qtr_filldev(Run& run, const std::string& name, DevfRec& device);

// The default values of a new device file (PTXT and TELN untouched).
void deviceDefaults(DevfRec& device);
// The bytes of a device file holding this record, with the header the run
// would write now.
std::vector<std::uint8_t> deviceFileBytes(Run& run, const DevfRec& device);

}  // namespace ovrix::control
