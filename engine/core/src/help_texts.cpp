/*
 * Builds the help texts of the library: two menus, the fiscal diagram and the option list. Each
 * text is a constant table of rows plus a formatter that lays out the columns, so wording is
 * changed in the tables and layout in menuText, fiscalLine or appendEntries. The handlers replace
 * e.response with the finished text. The menus filter their rows by FunctionMode and kelso_mode,
 * while the option list prints all its entries and ends with a support contact read from the INI
 * file.
 */
#include "help_texts.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/config_items.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "engine/ini_file.h"

namespace engine {
namespace {

// Only the length, 8, is used: menuText cuts that many characters off the command without
// comparing them.
constexpr std::string_view kMenuKeyword = "-CMENUE=";  // "-CDMSMN=" has the same length
// The longest label in the menus, "Download all scale applic", has 25 characters, so one blank
// still separates it from the next column.
constexpr std::size_t kLabelWidth = 26;
constexpr std::size_t kOptionWidth = 24;
// Makes the dash lines as wide as the entry rows. A row has 2 + 26 + 1 + 24 + 1 = 54 characters
// besides the word, and the command is the word plus 8, so command length + 46 is the row width. A
// change to either column width has to be carried over to this number.
constexpr std::size_t kDashExtra = 46;
// Compared with the sum, not with the command alone: 24 characters give 70 and keep it, 25 give 71
// and get the fixed 75.
constexpr std::size_t kDashLimit = 70;
constexpr std::size_t kDashLong = 75;
constexpr std::size_t kSupportContactChars = 200;

// The one place the fixed-width columns of these texts are padded.
std::string padded(std::string_view text, std::size_t width, char fill = ' ') {
    std::string s(text);
    // A text that is already too long is returned whole, never cut, and pushes the columns after
    // it to the right.
    if (s.size() < width) s.append(width - s.size(), fill);
    return s;
}

// ---- the help menus ----

enum class Row {
    DashTitleDash,    // dash line, title line, dash line
    Entry,            // label and option text
    Dash,             // dash line
    // Draws no rule above its heading, so the row shown before it has to end with one.
    HeadingDash,      // heading line, dash line
    DashHeadingDash,  // dash line, heading line, dash line
    // Printed without column padding, so its closing "-" does not line up with the entry rows.
    SendFile,         // "- SendFile -> " line
};

// The levels are not cumulative. Mode 3 shows the Level3 rows but neither clone group, mode 4
// shows all three groups, and mode 2 shows the Level1_2_4 rows only.
enum class Shown {
    Always,
    Kelso0,      // the standard brand only
    Level3,      // FunctionMode 3 or more
    Level1_2_4,  // FunctionMode 1, 2 or 4
    Level1_4,    // FunctionMode 1 or 4
};

// Which texts are used depends on the kind: Entry needs both, the two heading kinds read only
// text, and SendFile reads only option. The other kinds read neither, so their rows leave both
// empty.
struct MenuRow {
    Row kind;
    const char* text;    // the label or the heading
    const char* option;  // the option text or the send-file switches
    Shown shown;
};

// Rows are printed in this order. The heading, entries and closing dash of an optional block carry
// matching Shown values, so a hidden block leaves no stray rule behind. With all optional blocks
// hidden, the dash after "-KLST" is the rule above "- Examples". A new row in a block needs the
// visibility of that block or a narrower one.
constexpr MenuRow kHelpMenu[] = {
    {Row::DashTitleDash, "", "", Shown::Always},
    {Row::Entry, "Get  Version", "-VERSION", Shown::Always},
    {Row::Entry, "Get  Revision History", "-REVISION", Shown::Always},
    {Row::Entry, "Get  Netmap", "-NETMAP", Shown::Always},
    {Row::Entry, "Get  Extended", "-EXTMAP", Shown::Always},
    {Row::Entry, "Get  DateTime", "-GETTIME", Shown::Always},
    {Row::Entry, "Set  DateTime", "-SETTIME", Shown::Always},
    {Row::Entry, "List VelakQ User", "-LISTVELAKQ", Shown::Always},
    {Row::Entry, "List VelakQ-LogFileSet", "-GETLOGFILE", Shown::Always},
    {Row::DashHeadingDash, "- Configuration Commands", "", Shown::Always},
    {Row::Entry, "View Configuration", "-VIEWCONFIG", Shown::Always},
    {Row::Entry, "View FiscalInfo", "-FISCALVIEW", Shown::Always},
    {Row::DashHeadingDash, "- Vela kQ Commands", "", Shown::Always},
    {Row::Entry, "Send VKQ Cmd", "-VKQC=<VKQ CmdStr>", Shown::Always},
    {Row::Entry, "List VKQ KenID", "-VKQL=<KenID>", Shown::Always},
    {Row::Entry, "File VKQ KenID", "-VKQF=<KenID>", Shown::Always},
    {Row::Entry, "View VKQ KenID", "-VKQV=<KenID>", Shown::Kelso0},
    {Row::Entry, "Get  KenID ListCmd", "-KIDL=<KenID>", Shown::Always},
    {Row::Entry, "Get  KenID List", "-KLST", Shown::Always},
    {Row::Dash, "", "", Shown::Always},
    {Row::HeadingDash, "- CSV Commands", "", Shown::Level3},
    {Row::Entry, "Send CSV CMD", "-CSVC=<CSV CmdStr>", Shown::Level3},
    {Row::Entry, "List CSV KenID", "-CSVL=<KenID>", Shown::Level3},
    {Row::Entry, "File Csv KenID", "-CSVF=<KenID>", Shown::Level3},
    {Row::Entry, "View CSV KenID", "-CSVV=<KenID>", Shown::Level3},
    {Row::Entry, "Get CSV Header", "-CSVH=<KenID>", Shown::Level3},
    {Row::Entry, "Get CSV IDList", "-CLST=<KenID>", Shown::Level3},
    {Row::Entry, "Get ReadDef ID", "-DEFR=<KenID>", Shown::Level3},
    {Row::Entry, "Get WriteDef ID", "-DEFW=<KenID>", Shown::Level3},
    {Row::Entry, "Convert VL2 to Bin", "-VL2TOBIN=<Filename>", Shown::Level3},
    {Row::Entry, "Convert Bin to VL2", "-BINTOVL2=<Filename>", Shown::Level3},
    {Row::HeadingDash, "- XML Commands", "", Shown::Level3},
    {Row::Entry, "File Xml KenID", "-XMLF=<KenID>", Shown::Level3},
    {Row::Dash, "", "", Shown::Level3},
    {Row::HeadingDash, "- Clone Mode Commands", "", Shown::Level1_2_4},
    {Row::Entry, "Read CmdData", "-CLORN=<ScaleNo.>", Shown::Level1_2_4},
    {Row::Entry, "Read Data, OP.+PromCfg", "-CLORP=<ScaleNo.>", Shown::Level1_2_4},
    {Row::Entry, "Read Data, OperatorCfg", "-CLORO=<ScaleNo.>", Shown::Level1_2_4},
    {Row::Entry, "Write Data to scales", "-CLOWS=<ScaleNo.>", Shown::Level1_2_4},
    {Row::Entry, "Write Data to all scales", "-CLOWA=<0>", Shown::Level1_4},
    {Row::Dash, "", "", Shown::Level1_2_4},
    {Row::HeadingDash, "- Extras", "", Shown::Level1_2_4},
    {Row::Entry, "Download scale applic.", "-FLASH=<file> <IPaddr>", Shown::Level1_2_4},
    {Row::Entry, "Download scale applic.", "-FLASH=<file> <path>", Shown::Level1_2_4},
    {Row::Entry, "Download all scale applic", "-FLASH= -PATH<path>", Shown::Level1_2_4},
    {Row::Entry, "Wait seconds", "-WAIT=<seconds>", Shown::Level1_2_4},
    {Row::Dash, "", "", Shown::Level1_2_4},
    {Row::HeadingDash, "- Examples", "", Shown::Always},
    {Row::Entry, "List         Plu VKQ  ->", "-VKQL=207", Shown::Always},
    {Row::Entry, "List + Write Plu VKQ  ->", "-VKQF=207", Shown::Always},
    {Row::Entry, "Get KenID List        ->", "-KLST", Shown::Always},
    {Row::Entry, "List         Plu CSV  ->", "-CSVL=207", Shown::Level3},
    {Row::Entry, "List + Write Plu CSV  ->", "-CSVF=207", Shown::Level3},
    {Row::DashHeadingDash, "- Send File ", "", Shown::Always},
    {Row::SendFile, "", "-i<CmdFile> -o<RspFile> -w<WorkSpace>", Shown::Always},
    {Row::SendFile, "", "-i<CmdFile> -o<RspFile> (kQVela.ini)", Shown::Always},
    {Row::Dash, "", "", Shown::Always},
};

// Has no conditional rows, so this menu looks the same in every FunctionMode.
constexpr MenuRow kDmsHelpMenu[] = {
    {Row::DashTitleDash, "", "", Shown::Always},
    {Row::Entry, "Get  Version", "-VERSION", Shown::Always},
    {Row::Entry, "Get  Revision History", "-REVISION", Shown::Always},
    {Row::DashHeadingDash, "- Configuration Commands", "", Shown::Always},
    {Row::Entry, "View FiscalInfo", "-FISCALVIEW", Shown::Always},
    {Row::Dash, "", "", Shown::Always},
};

// With FunctionMode 0 and kelso_mode 0, as setDefaultValues leaves them, only the Always and
// Kelso0 rows pass.
bool isShown(Shown s, std::int32_t level, std::int32_t kelso) {
    switch (s) {
        case Shown::Always: return true;
        case Shown::Kelso0: return kelso == 0;
        case Shown::Level3: return level >= 3;
        case Shown::Level1_2_4: return level == 1 || level == 2 || level == 4;
        case Shown::Level1_4: return level == 1 || level == 4;
    }
    // Reached only by a value outside the enumerators, and such a row stays hidden.
    return false;
}

// Formats either menu; the callers differ only in the table and in the brand shown in the title.
// The text after the keyword is repeated in the rows as the program name, so "-CMENUE=VelakQ"
// gives rows that read "VelakQ -VERSION".
std::string menuText(const Engine& e, const std::string& command, std::span<const MenuRow> rows, const char* brand) {
    // The start is limited to the command's length because substr throws when it begins past the
    // end. A command shorter than the keyword gives an empty word.
    const std::string word = command.substr(std::min(kMenuKeyword.size(), command.size()));
    // For "-CMENUE=VelakQ" this is 14 + 46 = 60, equal to an entry row with its word of 6
    // characters.
    const std::size_t dashes = command.size() + kDashExtra > kDashLimit ? kDashLong : command.size() + kDashExtra;
    const std::string dash = std::string(dashes, '-') + "\n";
    const std::string title = std::string("- kQVela.dll Library <") + brand + "> " + kVersionText + "\n";
    std::string text;
    for (const MenuRow& r : rows) {
        // Skips the whole row including its rules, before the kind is looked at.
        if (!isShown(r.shown, e.config.FunctionMode, e.config.kelso_mode)) continue;
        switch (r.kind) {
            case Row::DashTitleDash: text += dash + title + dash; break;
            case Row::Entry:
                text += "- " + padded(r.text, kLabelWidth) + word + " " + padded(r.option, kOptionWidth) + "-\n";
                break;
            case Row::Dash: text += dash; break;
            // The conversion to std::string is needed here: two plain character pointers cannot be
            // added. In the next case dash comes first and is already a string.
            case Row::HeadingDash: text += std::string(r.text) + "\n" + dash; break;
            case Row::DashHeadingDash: text += dash + r.text + "\n" + dash; break;
            case Row::SendFile: text += "- SendFile -> " + word + " " + r.option + " -\n"; break;
        }
    }
    return text;
}

// ---- the fiscal diagram ----

constexpr std::size_t kFiscalWidth = 62;

// Title and Framed print the row's text. Rule and Open ignore it, which is why their rows in the
// table hold an empty one.
enum class Line { Title, Framed, Rule, Open };

struct FiscalLine {
    Line kind;
    const char* text;
};

// Framed lines are "- ", the text, blanks to the last column and "-".
constexpr FiscalLine kFiscalView[] = {
    {Line::Title, "- Fiscal Api VelakQ + VelaxDms "},
    {Line::Framed, ""},
    {Line::Framed, "  +------+      +----------+"},
    {Line::Framed, "  | WaWi | ---> |  VelakQ  |   Fiscal = off"},
    {Line::Framed, "  +------+      +----------+"},
    {Line::Framed, "                     |  Ethernet"},
    {Line::Framed, "         S1    S2    ...    Sn"},
    {Line::Rule, ""},
    {Line::Open, ""},
    {Line::Framed, "  +------+      +----------+"},
    {Line::Framed, "  | WaWi | ---> |  VelakQ  |   Fiscal = On"},
    {Line::Framed, "  +------+      +----------+"},
    {Line::Framed, "                     |"},
    {Line::Framed, "                   |Api|"},
    {Line::Framed, "                     |"},
    {Line::Framed, "                +----------+"},
    {Line::Framed, "                | VelaXDms |"},
    {Line::Framed, "                +----------+"},
    {Line::Framed, "                     |  Ethernet"},
    {Line::Framed, "         S1    S2    ...    Sn"},
    {Line::Rule, ""},
    {Line::Framed, "WaWi + VelakQ +/- VelaXDms alltogether on one PC"},
    {Line::Framed, "Fiscal Off = Communication VelakQ direct to scales"},
    {Line::Framed, "Fiscal On  = Communication VelakQ direct to VelaXDms DB"},
    {Line::Framed, "             scale is pulling automatically base data"},
    {Line::Rule, ""},
    {Line::Framed, "restrictions when VelaXDms Service is active"},
    {Line::Rule, ""},
    {Line::Framed, "only ID (200-399) write mode for bases data"},
    {Line::Framed, "no reports"},
    {Line::Framed, "direct communication to scale strictly forbidden"},
    {Line::Framed, "for all interfaces"},
    {Line::Rule, ""},
    {Line::Framed, "Data format and Api the same as velakQ"},
    {Line::Framed, "Fiscal switch function call or pre config"},
    {Line::Rule, ""},
    {Line::Framed, "Commands :"},
    {Line::Framed, "Get VelaXDms State : VelakQ -VELAXDMS=?"},
    {Line::Framed, "Set VelaXDms State : VelakQ -VELAXDMS=<0/1=Off/On>"},
    {Line::Rule, ""},
    {Line::Framed, "update : 2015.08.05"},
};
// Adding or dropping a row stops the build until the count is changed too, so the diagram cannot
// lose a line unnoticed.
static_assert(std::size(kFiscalView) == 41);

// Every kind gives 62 characters as long as the text fits: up to 62 for Title and up to 59 for
// Framed. A longer text is not cut and breaks the right edge.
std::string fiscalLine(const FiscalLine& l) {
    switch (l.kind) {
        // The title text has 31 characters, so 31 dashes follow it.
        case Line::Title: return padded(l.text, kFiscalWidth, '-');
        case Line::Rule: return std::string(kFiscalWidth, '-');
        // Has the closing mark but no "- " at the left, unlike a Framed line with empty text.
        case Line::Open: return std::string(kFiscalWidth - 1, ' ') + "-";
        case Line::Framed: break;
    }
    // The text is padded to 61 together with its leading "- ", which leaves the last column for
    // the closing mark.
    return padded(std::string("- ") + l.text, kFiscalWidth - 1) + "-";
}

// ---- the option list ----

constexpr std::size_t kListRule = 78;
// Includes the brackets: the longest options have 13 characters, which makes 15 and leaves one
// blank before the colon.
constexpr std::size_t kListOptionWidth = 16;
// The longest descriptions have 28 characters, so at least two blanks stand before "Exp:".
constexpr std::size_t kListDescriptionWidth = 30;

// Tells appendEntries how an entry departs from the plain single row: the middle two add lines
// below it, while Unpadded changes the row itself.
enum class After {
    Nothing,
    CopyLines,  // two lines naming the other copies
    EmptyLine,
    Unpadded,  // the description followed by two blanks only
};

struct ListEntry {
    const char* option;
    // Has to be exactly three characters long. It is printed without padding, and the column of
    // the copy lines is computed from that length.
    const char* tag;
    const char* description;
    // Printed as it stands at the end of the row, trailing blanks included; an empty hint leaves
    // "Exp: " with nothing behind it.
    const char* hint;
    After after;
};

// Printed in this order and without any filter. The texts are only shown here, so an entry has to
// be kept in step by hand with the command it describes.
constexpr ListEntry kStdOptions[] = {
    {"-OPENTCP=", "WL1", "OpenTcp", "", After::Nothing},
    {"-CLOSETCP", "WL1", "CloseTcp", "", After::Nothing},
    {"-VERSION", "WL1", "Get Version", "", After::Nothing},
    {"-REVISION", "WL1", "Get Revision History", "", After::Nothing},
    {"-PREVISION", "WL1", "Print Revision History", "", After::Nothing},
    {"-NETMAP", "WL1", "Get Netmap", "", After::Nothing},
    {"-EXTMAP", "WL1", "Get Extended Netmap", "", After::Nothing},
    {"-VNETMAP", "W_1", "Get GUI Netmap", "", After::Nothing},
    {"-VEXTMAP", "W_1", "Get GUI Extended Netmap", "", After::Nothing},
    {"-GETTIME", "WL1", "Get Scale Time", "", After::Nothing},
    {"-SETTIME", "WL1", "Set Scale Time", "", After::Nothing},
    {"-VXTABLE", "WL1", "Get Scale Table", "", After::Nothing},
    {"-CMENUE=", "WL1", "Get Help Menu", "", After::Nothing},
    {"-FNCMODE=", "WL1", "Function Mode", "", After::Nothing},
    {"-SENDFILE=", "WL1", "Send Command File", "", After::Nothing},
    {"-VIEWCONFIG", "WL1", "View Configuration", "", After::Nothing},
    {"-SETCONFIG=", "WL1", "Set Configuration", "", After::Nothing},
    {"-GETCONFIG'='", "WL1", "Get Configuration", "", After::Nothing},
    {"-SETSTORENO=", "WL1", "Set Store Number", "", After::Nothing},
    {"-SETHOSTIP=", "WL1", "Set HostIP Offset", "<IP Addres> ", After::Nothing},
    {"-DATADIR=", "WL1", "View Data Folder", "<COMMON STORECFG> ", After::Nothing},
    {"-LASTERR", "WL1", "Get Last Error", "", After::Nothing},
    {"-KQINFO=", "WL1", "View kQ Info", "<0 /99> ", After::Nothing},
    {"-KQIDOC=", "WL1", "Get DocKenID Mode 0", "<Ken ID> ", After::Nothing},
    {"-KQIDEDT=", "WL1", "Get DocKenID Mode 1", "<Ken ID> ", After::Nothing},
    {"-LISTVELAKQ", "WL1", "List VelakQ User", "", After::Nothing},
    {"-GETLOGFILE", "WL1", "Get Log File Settings", "", After::Nothing},
    {"-DELLOGFILE", "WL1", "Delete Log File", "", After::Nothing},
    {"-REMOTELOG=", "WL1", "Write Remote Log", "", After::Nothing},
    {"-CHANGEPRICE=", "WL1", "Change price", "<Dep;Plu;Pr1;Pr2", After::Nothing},
    {"-SETSTORECFG=", "WL1", "Set Store Configuration", "", After::Nothing},
    {"-GETSTORECFG=", "WL1", "Get Store Configuration", "", After::Nothing},
    {"-SCALENET", "WL1", "Get Scale Net List", "", After::Nothing},
    {"-SCALEINFO", "WL1", "Get Scale Info List", "", After::Nothing},
    {"-READCFN=", "WL1", "Read Option File", "", After::Nothing},
    {"-GETSTORELIST", "WL1", "Get Store List", "", After::Nothing},
    {"-NEWSTORE=", "WL1", "New Store File", "", After::Nothing},
    {"-COPYVLSAPPL", "WL1", "Copy VelakQ.Exe to", "", After::CopyLines},
    {"-WIFIMAP", "WL1", "Get Wireless Map", "", After::Nothing},
    {"-WIFIDATA=", "WL1", "Read Wireless data (Csv)", "<Dep;Dev>", After::EmptyLine},
    {"-VCSV=", "WL1", "Send Csv Command", "<look VelaCsv.Exe> ", After::Nothing},
    {"-VKQC=", "WL1", "Send VL2 Command", "", After::Nothing},
    {"-VKQL=", "WL1", "List VL2 ID Data", "", After::Nothing},
    {"-VKQF=", "WL1", "List + File VL2 ID Data", "", After::Nothing},
    {"-VKQV=", "W_1", "List + Gui VL2 ID Data", "", After::Nothing},
    {"-KLST", "WL1", "Get KenID List", "", After::Nothing},
    {"-KIDL=", "WL1", "Get KenID List Command", "", After::Nothing},
    {"-USBVER", "WL1", "Get USB Version", "", After::Nothing},
};
// Guards against an entry lost or added by accident while editing.
static_assert(std::size(kStdOptions) == 48);

// Printed after the standard entries under a heading of its own, whatever FunctionMode is; the
// menus, in contrast, hide rows by mode.
constexpr ListEntry kAdminOptions[] = {
    {"-CLORP=", "WL2", "Read Clone Data + Dev Config", "", After::Nothing},
    {"-CLORO=", "WL2", "Read Clone Data + Bed Config", "", After::Nothing},
    {"-CLORN=", "WL2", "Read Clone Data", "", After::Nothing},
    {"-CLOWS=", "WL2", "Write Dev Clone Data File", "", After::Nothing},
    {"-CLOWA=", "WL2", "Write AllDev Clone Data File", "", After::Nothing},
    {"-CSVC=", "WL4", "Send Csv Command Line", "", After::Nothing},
    {"-CSVL=", "WL4", "List Csv ID Data", "", After::Nothing},
    {"-CSVV=", "W_4", "List + Gui Csv ID Data", "", After::Nothing},
    {"-CSVF=", "WL4", "List + File Csv ID Data", "", After::Nothing},
    {"-CSVX=", "WL4", "Change Price Csv", "", After::Nothing},
    {"-CSVH=", "WL4", "Get Csv Header", "", After::Nothing},
    {"-CLST", "WL4", "Get Csv ID List", "", After::Nothing},
    {"-SQLTBL=", "WL4", "Create SQL Table File", "<1/2/3 Son/Plu/Taf", After::Nothing},
    {"-SQLL=", "WL4", "List SQL ID Data", "", After::Nothing},
    {"-SQLF=", "WL4", "List + File SQL ID Data", "", After::Nothing},
    {"-SQLTXT=", "WL4", "Get SQL ID Text", "<Ken ID>", After::Nothing},
    {"-DEFR=", "WL4", "Get Read Layout", "", After::Nothing},
    {"-DEFW=", "WL4", "Get Write Layout", "", After::Nothing},
    {"-DEFH=", "WL4", "Get Layout Header", "", After::Nothing},
    {"-XMLF=", "WL4", "List + File Xml ID Data", "", After::Nothing},
    {"-HTML=", "WL4", "List Html ID Data", "", After::Nothing},
    {"-HTMF=", "WL4", "List + File Html ID Data", "", After::Nothing},
    {"-VL2EXPAND=", "WL4", "Expand VL2 Line", "", After::Nothing},
    {"-VL2TOBIN=", "WL4", "Convert VL2 Data To Bin Data", "", After::Nothing},
    {"-BINTOVL2=", "WL4", "Convert Bin Data To VL2 Data", "", After::Nothing},
    {"-SOFTUPD=", "WL4", "Software Update", "", After::Unpadded},
};
static_assert(std::size(kAdminOptions) == 26);

// The rows under the description column that name the other copies.
constexpr const char* kCopyLines[] = {"Copy VelaTz.Exe and", "Copy VlsAdmin.Exe"};

// Adds rows to the end of text and leaves what is already there. An entry comes out as
// "[-OPENTCP=]", five blanks, ": WL1 ", the description padded to 30, then "Exp: " and the hint.
void appendEntries(std::string& text, std::span<const ListEntry> entries) {
    // The option column, ": ", the tag and one blank give 16 + 2 + 3 + 1 = 22, the offset at which
    // descriptions start. It has to follow the row built in the loop below.
    const std::size_t descriptionColumn = kListOptionWidth + 2 + 3 + 1;
    for (const ListEntry& l : entries) {
        text += padded(std::string("[") + l.option + "]", kListOptionWidth) + ": " + l.tag + " ";
        // For "Software Update" the unpadded form puts "Exp:" after 22 + 15 + 2 = 39 characters
        // instead of the usual 52.
        text += l.after == After::Unpadded ? std::string(l.description) + "  "
                                           : padded(l.description, kListDescriptionWidth);
        text += std::string("Exp: ") + l.hint + "\n";
        if (l.after == After::CopyLines) {
            for (const char* copy : kCopyLines) {
                // Blanks stand in for option and tag, so the copy names fall under the description
                // and "Exp:" stays in its column.
                text += std::string(descriptionColumn, ' ') + padded(copy, kListDescriptionWidth) + "Exp: \n";
            }
        } else if (l.after == After::EmptyLine) {
            // The entry's own line has already ended, so this one break gives an empty line.
            text += "\n";
        }
    }
}

}  // namespace

// The command is passed on whole, because menuText needs its length for the dash lines as well as
// the word behind the keyword.
void HelpMenu(Engine& e, const std::string& command, int) { e.response = menuText(e, command, kHelpMenu, "STD"); }

// Shares menuText with HelpMenu, which works because both keywords are equally long.
void DmsHelpMenu(Engine& e, const std::string& command, int) { e.response = menuText(e, command, kDmsHelpMenu, "DMS"); }

void FiscalViewText(Engine& e, const std::string&, int) {
    std::string& text = e.response;
    // The loop only appends, so an earlier answer left in the response has to be removed first.
    text.clear();
    for (const FiscalLine& l : kFiscalView) text += fiscalLine(l) + "\n";
}

// Works on a plain string and needs no engine. Whatever answer held before is replaced.
void CommandListText(std::string& answer) {
    const std::string rule = std::string(kListRule, '-') + "\n";
    // Assigns instead of appending, which gives appendEntries a fresh text to extend; the order of
    // the statements from here on is the order on the page.
    answer = "VelakQ Std Commands : \n" + rule;
    appendEntries(answer, kStdOptions);
    answer += rule + "VelakQ Admin Commands : \n" + rule;
    appendEntries(answer, kAdminOptions);
    answer += rule;
}

// The contact has to be added after the list is built, because CommandListText overwrites the
// response.
void CommandListCmd(Engine& e, const std::string&, int) {
    CommandListText(e.response);
    // Who to call for support is the installer's to say: nothing unless set.
    TIniFile ini(e, e.config.ini_file, TIniFile::Missing::Leave);
    // Follows directly on the closing rule, and no line break is added behind it here.
    e.response += oneLineValue(ini.readString("general", "support_contact", ""), kSupportContactChars);
}

}  // namespace engine
