// The option chain of the dispatcher: every option is sought, in this
// order, in the keyword part of a command that begins with "-". A row whose
// handler is nullptr is not built yet and never matches, so such a command
// keeps the "Unknown Command " answer. One row per line; a command family
// replaces nullptr in its rows and adds its header below.
#include <iterator>
#include "engine/engine.h"

#include "basic_commands.h"
#include "clone_mode.h"
#include "config_commands.h"
#include "convert_commands.h"
#include "engine/command.h"
#include "engine/connections.h"
#include "engine/file_send.h"
#include "engine/soft_download.h"
#include "help_texts.h"
#include "list_commands.h"
#include "option_table.h"
#include "revision.h"
#include "scale_commands.h"

namespace engine {
namespace {

// keyword, gate, handler, mode (the argument of handlers shared by options)
constexpr Option kOptionTable[] = {
    {"-OPENTCP=", Gate::Always, OpenTcpCmd, 0},           // 1
    {"-CLOSETCP", Gate::Always, CloseTcpCmd, 0},          // 2
    {"-VERSION", Gate::Always, versionCmd, 0},            // 3
    {"-REVISION", Gate::Always, RevisionHistoryCmd, 0},   // 4
    {"-PREVISION", Gate::Always, RevisionHistoryCmd, 1},  // 5
    {"-NETMAP", Gate::Always, NetMapCsv, 0},              // 6
    {"-EXTMAP", Gate::Always, ExtMapCmd, 0},              // 7
    {"-VNETMAP", Gate::Always, NetMapCsv, 1},             // 8
    {"-VEXTMAP", Gate::Always, ExtMapCmd, 1},             // 9
    {"-GETTIME", Gate::Always, GetTimeCmd, 0},            // 10
    {"-SETTIME", Gate::Always, SetTimeCmd, 0},            // 11
    {"-VXTABLE", Gate::Always, VxTableCmd, 0},            // 12
    {"-CMENUE=", Gate::Always, HelpMenu, 0},              // 13
    {"-CDMSMN=", Gate::Always, DmsHelpMenu, 0},           // 14
    {"-FNCMODE=", Gate::Always, fncModeCmd, 0},           // 15
    {"-SENDFILE=", Gate::Always, sendFileCmd, 0},         // 16
    {"-VIEWCONFIG", Gate::Always, viewConfigCmd, 0},      // 17
    {"-SETCONFIG=", Gate::Always, setConfigCmd, 0},       // 18
    {"-SETDMSCFG=", Gate::Always, setDmsCfgCmd, 0},       // 19
    {"-GETCONFIG", Gate::Always, getConfigCmd, 0},        // 20
    {"-GETDMSCFG", Gate::Always, getDmsCfgCmd, 0},        // 21
    {"-SETSTORENO=", Gate::Always, setStoreNoCmd, 0},     // 22
    {"-SETHOSTIP=", Gate::Always, setHostIpCmd, 0},       // 23
    {"-DATADIR=", Gate::Always, dataDirCmd, 0},           // 24
    {"-LASTERR", Gate::Always, lastErrCmd, 0},            // 25
    {"-CHECKCFG=", Gate::Always, checkCfgCmd, 0},         // 26
    {"-KQINFO=", Gate::Always, KqInfoCmd, 0},             // 27
    {"-KQIDDOC=", Gate::Always, recordDocCmd, 0},         // 28
    {"-KQIDEDT=", Gate::Always, recordDocCmd, 1},         // 29
    {"-LISTVELAKQ", Gate::Always, listVelakQCmd, 0},      // 30
    {"-GETLOGFILE", Gate::Always, getLogFileCmd, 0},      // 31
    {"-DELLOGFILE", Gate::Always, delLogFileCmd, 0},      // 32
    {"-REMOTELOG=", Gate::Always, remoteLogCmd, 0},       // 33
    {"-CHANGEPRICE=", Gate::Always, ChangePriceCmd, 0},   // 34
    {"-SETSTORECFG=", Gate::Always, setStoreCfgCmd, 0},   // 35
    {"-GETSTORECFG=", Gate::Always, getStoreCfgCmd, 0},   // 36
    {"-SCALENET", Gate::Always, ScaleNetCmd, 0},          // 37
    {"-SCALEINFO", Gate::Always, ScaleInfoCmd, 0},        // 38
    {"-READCFN=", Gate::Always, readCfnCmd, 0},           // 39
    {"-GETSTORELIST", Gate::Always, getStoreListCmd, 0},  // 40
    {"-NEWSTORE=", Gate::Always, newStoreCmd, 0},         // 41
    {"-COPYVLSAPPL", Gate::Always, copyVlsApplCmd, 0},    // 42
    {"-WIFIMAP", Gate::Always, ExtMapCmd, 2},             // 43
    {"-WIFIDATA=", Gate::Always, WifiDataCmd, 0},         // 44
    {"-GETBUGFIX", Gate::Always, bugFixCmd, 0},           // 45
    {"-VELAXDMS=", Gate::Always, dmsModeCmd, 0},          // 46
    {"-GETDMSMODE", Gate::Always, getDmsModeCmd, 0},      // 47
    {"-FISCALVIEW", Gate::Always, FiscalViewText, 0},     // 48
    {"-VCSV=", Gate::Always, SendCsvCommand, 1},          // 49
    {"-VKQC=", Gate::Always, SendVl2Command, 2},          // 50
    {"-VKQL=", Gate::Always, Vl2ListCmd, 0},              // 51
    {"-VKQF=", Gate::Always, Vl2ListCmd, 1},              // 52
    {"-VKQV=", Gate::Always, Vl2ListCmd, 2},              // 53
    {"-KLST", Gate::Always, DictQueryCmd, 5},             // 54
    {"-KIDL=", Gate::Always, KidlCmd, 0},                 // 55
    {"-USBVER", Gate::Always, UsbVersionCmd, 0},          // 56
    {"-TEST", Gate::Always, testCmd, 0},                  // 57
    {"-CLORP=", Gate::Level1, CloneCmd, 2},               // 58
    {"-CLORO=", Gate::Level1, CloneCmd, 1},               // 59
    {"-CLORN=", Gate::Level1, CloneCmd, 0},               // 60
    {"-CLOWS=", Gate::Level1, CloneCmd, 5},               // 61
    {"-CSVC=", Gate::Level3, SendCsvCommand, 0},          // 62
    {"-CSVL=", Gate::Level3, CsvListCmd, 0},              // 63
    {"-CSVF=", Gate::Level3, CsvListCmd, 1},              // 64
    {"-CSVX=", Gate::Level3, CsvChangePriceCmd, 0},       // 65
    {"-CSVV=", Gate::Level3, CsvListCmd, 2},              // 66
    {"-CSVH=", Gate::Level3, DictQueryCmd, 1},            // 67
    {"-CLST", Gate::Level3, DictQueryCmd, 6},             // 68
    {"-SQLTBL=", Gate::Level3, SqlTableCmd, 0},           // 69
    {"-SQLL=", Gate::Level3, SqlListCmd, 0},              // 70
    {"-SQLF=", Gate::Level3, SqlListCmd, 1},              // 71
    {"-SQLTXT=", Gate::Level3, SqlTextCmd, 0},            // 72
    {"-DEFR=", Gate::Level3, DictLayoutCmd, 1},           // 73
    {"-DEFW=", Gate::Level3, DictLayoutCmd, 0},           // 74
    {"-DEFH=", Gate::Level3, DictQueryCmd, 7},            // 75
    {"-XMLF=", Gate::Level3, XmlListCmd, 1},              // 76
    {"-HTML=", Gate::Level3, HtmlListCmd, 0},             // 77
    {"-HTMF=", Gate::Level3, HtmlListCmd, 1},             // 78
    {"-VL2EXPAND=", Gate::Level3, Vl2ExpandCmd, 0},       // 79
    {"-VL2TOBIN=", Gate::Level3, Vl2BinFileCmd, 0},       // 80
    {"-BINTOVL2=", Gate::Level3, Vl2BinFileCmd, 1},       // 81
    {"-SOFTUPD=", Gate::Level4Only, SoftUPD, 0},          // 82
    {"-CLOWA=", Gate::Level4Only, CloneCmd, 6},           // 83
    {"-DXRZ25=", Gate::Level4Only, CommandListCmd, 0},    // 84
};
// The asserted count ties the array to the row numbers at its right edge: adding or removing a row
// stops the build until 84 and the numbers after that row are changed too. Rows 1 to 57 carry
// Gate::Always, 58 to 61 Level1, 62 to 81 Level3 and 82 to 84 Level4Only. No keyword is contained
// in another, because the dash occurs only as its first character and none is a prefix of another:
// "-NETMAP" is not found inside "-VNETMAP". A new keyword that breaks this, such as "-CSV", would
// make the place of its row matter.
static_assert(std::size(kOptionTable) == 84);

}  // namespace

// The table is private to this source, so callers reach it through this view. The span copies
// nothing and stays valid for the whole run, since the array has static storage and is initialised
// at compile time. Handlers that serve several rows tell them apart by the mode alone, and those
// rows need not share a gate: DictQueryCmd stands at Gate::Always with mode 5 in row 54 but at
// Gate::Level3 with modes 1, 6 and 7, and CloneCmd spans Level1 and Level4Only. A change to such a
// handler or its mode numbers therefore has to be checked against each of its rows.
std::span<const Option> optionTable() { return kOptionTable; }

}  // namespace engine
