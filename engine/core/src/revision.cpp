/*
 * Builds the revision history as fixed-width text and gives it out as an engine answer, on request
 * also as a file. The data sits in two constant tables, entries and comment lines, joined by the
 * entry's index. revisionText walks the entries, picks the lines the chosen brand shows and has
 * small helpers pad them to the frame. RevisionHistory puts that text in the engine's response
 * and, for mode 1, writes it below a title block; the file is made from the response, so the
 * response has to be set first.
 */
#include "revision.h"

#include <array>
#include <span>
#include <string_view>

#include "engine/engine.h"
#include "engine/engine_config.h"
#include "platform/file.h"
#include "platform/paths.h"

namespace engine {
namespace {

// Columns of a framed line, both border dashes included, the newline not. The right border lines
// up as long as a text fits: up to 59 characters in framed(), up to 48 in commentLine().
constexpr std::size_t kWidth = 62;
// For the rules of the title block only, which come out two dashes wider than those of the history
// below.
constexpr std::size_t kFileRuleWidth = 64;
constexpr std::size_t kCommentIndent = 12;  // comments stand in column 13
constexpr const char* kRevisionFileName = "Revision.txt";

// Which brand's history shows a comment line.
enum class Shows { Both, Standard, Sister };

struct Entry {
    const char* version;
    const char* date;
    bool sister;  // the sister brand's history has this entry
};

struct Comment {
    int entry;  // index into kEntries
    // Works together with the entry's sister flag: a Sister row under an entry without the flag is
    // shown to neither brand, because the sister brand skips that whole entry.
    Shows shows;
    const char* text;
};

// Printed in this order, newest first. The rows of kComments refer to positions here, so putting a
// new version on top means raising every existing index by one; otherwise the rows marked 0 would
// appear under the new version.
constexpr Entry kEntries[] = {
    {"V112R000", "2015.10.03", true},  {"V111R000", "2015.08.05", true},  {"V110R000", "2015.03.06", true},
    {"V109R000", "2014.12.09", true},  {"V108R000", "2014.08.18", true},  {"V107R000", "2014.07.23", true},
    {"V106R000", "2013.12.19", true},  {"V105R000", "2013.05.16", true},  {"V104R000", "2012.12.12", true},
    {"V103R000", "2012.09.25", true},  {"V102R000", "2012.05.30", false}, {"V101R000", "2012.01.23", false},
    {"V100R000", "2011.07.04", false},
};

constexpr Shows B = Shows::Both;
constexpr Shows S = Shows::Standard;
constexpr Shows K = Shows::Sister;

// The comment lines of every entry, newest entry first.
constexpr Comment kComments[] = {
    {0, B, "new Functions      for base data VelaXDms"},
    {0, B, "new command -VELAXDMS= DMS mode on/off"},
    {0, B, "new command -GETDMSMODE"},
    {0, B, "new command -FISCALVIEW"},
    {0, B, "fix time-out of report datagrams"},
    {0, B, "chg help menu for DMS mode"},
    {0, S, "new ID 277 option bits for second label"},
    {0, S, "new ID 512 PaidIn/PaidOut Config"},
    {0, S, "fix ID 512 output Error  PaidIn/PaidOut Config"},
    {0, S, "new QR code fields in ID 207"},
    {0, S, "new QR code text for labels"},
    {0, S, "new second label for articles"},
    {0, S, "chg for import Customer VkQCSV Plu Flg"},
    {0, S, "new short-code range for articles"},
    {0, S, "new direct-text range 1000-1999"},
    {0, S, "chg CSV header of ID 277"},

    {1, B, "new data folder in common application data"},
    {1, B, "new store files Store001.cfg to Store999.cfg"},
    {1, B, "new command -SETSTORECFG= and -GETSTORECFG="},
    {1, B, "new command -GETSTORELIST and -NEWSTORE="},
    {1, B, "fix store number in log lines"},
    {1, B, "Bug fixing VelaXServer Call"},
    {1, S, "new ZnTools and ZnBase Library Win32/Win64 Bit"},
    {1, S, "new 64 Bit version of kQVela.dll"},
    {1, S, "new 64 Bit version of VelakQ.exe"},
    {1, S, "new type y for Byte To Hex"},
    {1, S, "new ID 277 option bit for QR code print"},
    {1, S, "new QR code for every label"},
    {1, S, "chg second label layout"},
    {1, S, "new direct-text range 2000-2999"},
    {1, S, "new short-code range 9000-9999"},
    {1, S, "fix CSV output of QR code fields"},

    {2, B, "new command -DELLOGFILE"},
    {2, B, "new command -REMOTELOG"},
    {2, B, "new command -GETLOGFILE"},
    {2, B, "new command -LISTVELAKQ"},
    {2, B, "fix log file size check"},
    {2, S, "new line break character for Arabic countries"},
    {2, S, "  Char 240 for CR und LF Emirate"},
    {2, S, "  Char 240 for CR und LF Qatar"},
    {2, S, "  Char 240 for CR und LF Bahrein"},
    {2, S, "  Char 240 for CR und LF Oman"},
    {2, S, "  Char 240 for CR und LF Saudi Arabien"},
    {2, S, "new ID 277 option bit for Arabic text"},
    {2, S, "chg text lines for right to left"},
    {2, S, "fix text length of Arabic labels"},

    {3, B, "new command -KQIDDOC= and -KQIDEDT="},
    {3, B, "new record documentation file Rsp<id>doc.csv"},
    {3, B, "new command -KIDL= KenID list command"},
    {3, B, "fix merge of answers from several scales"},
    {3, B, "chg net map read with 16 departments"},
    {3, S, "new ID 505 turnover"},
    {3, S, "new ID 594 turnover"},
    {3, S, "new ID 596 turnover"},
    {3, S, "new ID 598 turnover"},
    {3, S, "new vendor names 0 to 200 from ID 204"},
    {3, S, "new turnover report by vendor"},
    {3, S, "new turnover report by article group"},
    {3, S, "fix turnover sums of negative values"},
    {3, S, "chg ID 405 weekday selection"},

    {4, B, "new command -SCALENET and -SCALEINFO"},
    {4, B, "new file ScaleInfo.csv"},
    {4, B, "new command -EXTMAP extended net map"},
    {4, B, "new file RspExtmap.csv"},
    {4, B, "fix net map of inactive scales"},
    {4, S, "new ticket journal ID 814"},
    {4, S, "new journal log file kQTaf.Log"},
    {4, S, "new journal line types"},
    {4, S, "fix journal receipt number overflow"},
    {4, S, "new second price field in ID 207"},
    {4, S, "new short-code field for articles"},
    {4, S, "chg ID 277 option bits 8 to 15"},
    {4, S, "fix unit price rounding in ID 207"},
    {4, S, "new country codes in program number"},

    {5, B, "new XML output command -XMLF="},
    {5, B, "new file Lst<id>out.xml"},
    {5, B, "new HTML output command -HTML= and -HTMF="},
    {5, B, "fix HTML text escaping"},
    {5, B, "chg VL2 line codec for long records"},
    {5, S, "new SQL output command -SQLL= and -SQLF="},
    {5, S, "new command -SQLTBL= table files"},
    {5, S, "new file SqlTbl_Son.sql"},
    {5, S, "new SQL quote mode single/double"},
    {5, S, "new command -SQLTXT= SQL ID text"},
    {5, S, "new ID 260 and 261 clone records"},
    {5, S, "new ID 315 and 316 clone records"},
    {5, S, "new clone mode -CLORP= -CLORO= -CLORN="},
    {5, S, "new clone mode -CLOWS= -CLOWA="},

    {6, B, "new command -VL2EXPAND= expand VL2 line"},
    {6, B, "new command -VL2TOBIN= and -BINTOVL2="},
    {6, B, "fix VL2 field default for values out of range"},
    {6, B, "chg answer wait 55 seconds"},
    {6, S, "new software download -SOFTUPD="},
    {6, S, "new download progress in GUI"},
    {6, S, "new ID 244 download start record"},
    {6, S, "new ID 238 device status poll"},
    {6, S, "new ID 241 price change record"},
    {6, S, "new command -CHANGEPRICE="},
    {6, S, "new command -WIFIMAP and -WIFIDATA="},
    {6, S, "new wireless scale map"},
    {6, S, "fix department number of ID 241"},
    {6, S, "chg ID 259 memory report"},

    {7, B, "new command -SETTIME and -GETTIME"},
    {7, B, "new scale time with summer time flag"},
    {7, B, "fix weekday of scale time"},
    {7, B, "chg TCP back-off 20 and 30 seconds"},
    {7, S, "new CSV commands -CSVC= -CSVL= -CSVF="},
    {7, S, "new CSV view -CSVV= in ZnBase"},
    {7, S, "new CSV header -CSVH= and ID list -CLST"},
    {7, S, "new layout query -DEFR= -DEFW= -DEFH="},
    {7, S, "new ID 204 vendor records"},
    {7, S, "new department records"},
    {7, S, "new article group records"},
    {7, S, "fix CSV field codes 100 to 102"},
    {7, S, "chg CSV numbers without leading zeros"},
    {7, S, "new command -CSVX= price change by CSV"},

    {8, B, "new command -VKQC= send VL2 command line"},
    {8, B, "new command -VKQL= -VKQF= -VKQV="},
    {8, B, "new command -KLST KenID list"},
    {8, B, "fix VL2 text of empty records"},
    {8, S, "new OEM to ANSI conversion mode"},
    {8, S, "new code pages 850 and 1252"},
    {8, S, "new article text of 4 lines"},
    {8, S, "new text blocks of ID 209"},
    {8, S, "new article fields for label texts"},
    {8, S, "new article fields for extra texts"},
    {8, S, "chg tare field of ID 207"},
    {8, S, "fix block number of ID 209"},
    {8, S, "new label layout fields"},
    {8, S, "new label logo fields"},

    {9, B, "new command -SENDFILE= command files"},
    {9, B, "new response file for every command file"},
    {9, B, "fix file send of empty lines"},
    {9, K, "start version VelaTz"},
    {9, S, "new command -FNCMODE= function levels"},
    {9, S, "new administrator program VlsAdmin"},
    {9, S, "new command -COPYVLSAPPL"},
    {9, S, "new article fields 2012 in ID 207"},
    {9, S, "new short-code articles"},
    {9, S, "new special offer records"},
    {9, S, "new customer records"},
    {9, S, "new operator records"},
    {9, S, "new key layout records"},
    {9, S, "new article picture records"},
    {9, S, "fix department name length"},

    {10, S, "new command -OPENTCP= and -CLOSETCP"},
    {10, S, "new configuration file kQVela.ini"},
    {10, S, "new command -SETCONFIG= and -VIEWCONFIG"},
    {10, S, "new command -SETHOSTIP= host address"},
    {10, S, "new command -DATADIR= data folder"},
    {10, S, "new command -LASTERR last error"},
    {10, S, "new error codes 70000 to 70009"},
    {10, S, "new log file VelaX.Log"},
    {10, S, "new log levels 0 to 5"},
    {10, S, "new trace datagrams"},
    {10, S, "fix socket close wait"},
    {10, S, "chg port mapping one port per scale"},
    {10, S, "chg device range 1 to 63"},

    {11, S, "new net map ID 240"},
    {11, S, "new command -NETMAP"},
    {11, S, "new file RspNetmap.csv"},
    {11, S, "new record dictionary of 211 IDs"},
    {11, S, "new read layouts and write layouts"},
    {11, S, "new VL2 type digits 0, 1 and 3"},
    {11, S, "new list reads access mode 7"},
    {11, S, "new first and next reads modes 3 and 5"},
    {11, S, "fix merge key of ID 207"},
    {11, S, "fix next read after the last record"},
    {11, S, "chg request length 497 data bytes"},
    {11, S, "chg answer buffer 511 bytes"},
    {11, S, "new RESET datagram for a blocked scale"},

    {12, S, "first version of kQVela.dll"},
    {12, S, "TCP link to the scales on port 1010"},
    {12, S, "telegram of 511 bytes"},
    {12, S, "TCP frame of 513 bytes"},
    {12, S, "one connection per scale"},
    {12, S, "read and write of base data"},
    {12, S, "VL2 text lines in and out"},
    {12, S, "command text in, answer text out"},
    {12, S, "callback for progress texts"},
    {12, S, "console program VelakQ"},
    {12, S, "VL2 command files"},
    {12, S, "log file of every command"},
    {12, S, "version text -VERSION"},
};

// Placeholders of ours: the history names no person and no real order.
constexpr const char* kAuthor = "kQ Development";
constexpr const char* kStandardOrderLine = "VelakQ  Order No.: 0000-000  Program No.: 00.000";
constexpr const char* kSisterOrderLine = "VelaTz  Order No.: 0000-000  Program No.: 00.000";
constexpr const char* kSignature = "Signed: kQ Development";

std::string rule(std::size_t width = kWidth) { return std::string(width, '-') + "\n"; }

// "- ", the text, blanks up to the closing "-" in the last column.
std::string framed(std::string_view text) {
    // "Author   :" has 10 characters, 12 with the opening dash and blank. 49 blanks bring the line
    // to 61 and the closing dash makes it 62.
    std::string line = "- ";
    line += text;
    // The test must stay in front of the subtraction: sizes are unsigned, so for a line longer
    // than 61 the difference would wrap round to a huge count and append would throw. Such a line
    // is not cut; its closing dash just stands further right.
    if (line.size() < kWidth - 1) line.append(kWidth - 1 - line.size(), ' ');
    return line + "-\n";
}

// Same frame as framed(), with the deeper indent in place of the single blank. "new command
// -GETDMSMODE" has 23 characters: with 13 for the dash and indent that makes 36, 25 blanks follow,
// and the dash closes column 62.
std::string commentLine(std::string_view text) {
    std::string line = "-" + std::string(kCommentIndent, ' ');
    line += text;
    if (line.size() < kWidth - 1) line.append(kWidth - 1 - line.size(), ' ');
    return line + "-\n";
}

// For the two single-brand values the brackets ask whether the row is the sister brand's and
// compare that with the brand wanted. Standard with sister false gives false == false, so the row
// is shown; with sister true it gives false == true, so it is not.
bool shownIn(Shows s, bool sister) { return s == Shows::Both || (s == Shows::Sister) == sister; }

// Text for the top of Revision.txt alone. It takes no brand, so both brands get the same block,
// and it does not go into the answer.
std::string titleBlock() {
    std::string t = rule(kFileRuleWidth);
    t += "- VelakQ (Win_32 Bit/Linux_32 Bit) Communication Software     -\n";
    t += rule(kFileRuleWidth);
    t += "\n\n\nNew Product\nDate: 05.08.2015\n";
    t += std::string(kSignature) + "\n\n\n";
    return t;
}

}  // namespace

// Builds a head with the empty field names and the order line, then one block per shown entry,
// each closed by a rule. It needs no Engine and writes no file.
std::string revisionText(std::int32_t kelsoMode) {
    const bool sister = kelsoMode != 0;
    std::string text = rule();
    // Joined by hand and not through framed(), so this line has no closing dash and its length
    // follows the version text.
    text += std::string("- kQVela.dll Library ") + kVersionText + "\n";
    text += "-------------------- Revision History ------------------------\n";
    text += framed("Version  :") + framed("Comments :") + framed("Author   :") + framed("Update   :") + rule();
    text += framed(sister ? kSisterOrderLine : kStandardOrderLine) + rule();
    for (int i = 0; i < static_cast<int>(std::size(kEntries)); ++i) {
        const Entry& entry = kEntries[i];
        // Leaves out the entry's whole block, frame included. With the present table the sister
        // brand gets entries 0 to 9 and the standard brand all 13.
        if (sister && !entry.sister) continue;
        text += framed(std::string("Version  : ") + entry.version + " " + entry.date);
        text += framed("Comments :");
        // Runs over the full table for each entry, so the rows need not be grouped; only their
        // order within one entry shows in the output. Entry 9 is the one with a Sister row, which
        // that brand sees after three shared lines.
        for (const Comment& c : kComments) {
            if (c.entry == i && shownIn(c.shows, sister)) text += commentLine(c.text);
        }
        // An empty text still yields a full line, a dash at each end with 60 blanks between, which
        // sets the comment lines apart from the author.
        text += framed("");
        text += framed(std::string("Author   : ") + kAuthor);
        text += framed(std::string("Update   : ") + entry.date);
        text += rule();
    }
    return text;
}

// Overwrites the earlier response in every mode. A mode other than 1 stops there, so only mode 1
// touches the data folder.
void RevisionHistory(Engine& e, int mode) {
    e.response = revisionText(e.config.kelso_mode);
    if (mode != 1) return;
    const std::string path = platform::joinPath(e.config.data_folder, kRevisionFileName);
    // The response must still hold the plain history here, since it becomes the file's text.
    // status lives to the end of the if, so the branch can read its error.
    if (const auto status = platform::writeFile(path, titleBlock() + e.response, true); !status) {
        // Recorded first, because the next line builds the new response from e.failures, with the
        // history passed in.
        e.failures.cannotWrite(path, status.error);
        e.response = e.failures.appendedTo(e.response);
    }
}

void RevisionHistoryCmd(Engine& e, const std::string&, int mode) { RevisionHistory(e, mode); }

}  // namespace engine
