#pragma once
// The records of one Ovrix run: the command-line parameters, the device
// record, the link channel and configurations, the transfer record, the
// telegram state, the message record and the program identity. Texts are
// std::string; where a stored file or a display has a fixed width, the
// code that writes it cuts or pads there, never here.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ovrix_run/status.h"
#include "tables/field_list.h"
#include "tables/table_format.h"

namespace ovrix {

// g_cmdpar: one field per command-line option. The options user and pass
// are parsed and dropped: a password has no business in this record.
struct CmdPar {
    std::string devf, cmd, tab, tid, datd, datf, parf, staf, ptab, ptyp, pext, log, err, debg, trcf, conf, host;
    std::int32_t wait = 0;
    std::int32_t disp = 0;
    std::int32_t test = 0;
    std::int32_t trcm = 0;
    std::int32_t lsiz = 0;
    std::int32_t ment = 0;
};

// devf_rec: the one record of the device file, in file order.
struct DevfRec {
    std::uint16_t DDID = 0;
    std::int16_t INTL = 0;
    std::int32_t BASE = 0;
    std::string DEVI;
    std::int16_t DSTA = 0, SRCA = 0, DBIT = 0;
    std::string PARI;
    std::int16_t STOP = 0;
    std::int32_t BAUD = 0;
    std::int16_t BCHK = 0;
    std::int32_t PFTI = 0, FRTI = 0, SYNT = 0, IDLE = 0;  // 16-bit file values
    std::int16_t RETR = 0, WIND = 0, SYNC = 0, PROT = 0;
    std::string STYP;
    std::int16_t PASS = 0;
    std::string PTXT;
    std::string IAKT;
    std::string IDNA;
    std::int16_t MOTY = 0, MOST = 0;
    std::string TELN;
    std::int16_t RCMD = 0, LOZE = 0;
    std::string ELOG;
    std::int16_t INMO = 0, MENU = 0;
    std::int32_t AUSW = 0, SOUT = 0;
    std::int16_t TOUT = 0, MTMO = 0, FLOW = 0, KENN = 0, COMP = 0, PACK = 0, BLCK = 0, FCHA = 0;
    std::string FUSR;
};

// edv_chan: the link channel.
struct EdvChan {
    std::string ddId;         // device name (COM port) or host name
    std::string IPAddr;       // IP address, or the telephone number on a modem line
    std::string modemDevice;  // device of the modem line
    std::int32_t PortAddr = 0;
};

// The packing settings of the HDLC link (edvCtrl).
struct EdvCtrl {
    std::uint16_t kennung = 0;
    std::uint16_t size = 0;
    std::uint16_t paketSize = 0;
};

// edv_conf: the HDLC link configuration.
struct EdvConf {
    std::uint32_t baudrate = 9600;
    std::int32_t pfTimer = 20;
    std::int32_t frameTimer = 10;
    std::int32_t synTime = 50;
    std::int32_t idleDisc = 200;
    char parity = 'n';
    std::uint8_t databits = 8;
    std::uint8_t stopbits = 1;
    std::uint8_t blockcheck = 1;
    std::uint8_t flowControl = 1;
    std::uint8_t retryLimit = 3;
    std::uint8_t windowSize = 4;
    std::uint8_t synChar = 0;
    // Three fields that only the defaults set.
    std::uint8_t reserved8 = 0;
    std::uint16_t reserved16 = 0;
    std::string reservedText = std::string(17, ' ');
    EdvCtrl edvCtrl;
};

// The HDLC address pair, kept beside edv_conf.
struct HdlcAddress {
    std::uint8_t destination = 3;
    std::uint8_t source = 1;
};

// qtr_conf: the run's link configuration.
struct QtrConf {
    std::uint16_t deviceNumber = 0;
    std::uint8_t _prot = 2;  // link kind: 1 TCP telegrams, 2 HDLC, 4 FTP, 5 FTP with listings
    char scaleType = 'S';
    std::int32_t passwordFlag = 0;
    std::string passwordText;
    std::int32_t batchMode = -1;       // -3 final disconnect only, 0 open the link, 1 connected
    char initialAction = 'N';          // the batch connection's initial action (IAKT) ...
    std::string initialTable = "UHR";  // ... and its table (IDNA)
    std::int16_t _modem = 0;           // modem type, 0 none
    std::uint16_t _modart = 1;         // line kind: 1 COM, 2 TCP socket, 3 modem, 4 socket
    std::uint16_t _modem_tmo = 0;      // also the unit of the lock wait
    std::string telephoneNumber;       // also the connected host's dotted address
    std::uint32_t _tmo_exec = 0;
    std::array<std::uint16_t, 4> requestSettings{};
    std::array<std::int32_t, 2> counters{};
    std::int32_t _wblk = 0;
    std::int32_t _wcmd = 0;  // command retries; also the lock retries
    std::uint16_t pollFactor = 1;
    std::uint16_t retryWaitFactor = 1;  // reconnection waits: factor x (_tmo_exec + 1) ticks
    std::uint16_t ftpPollTicks = 50;    // between looks for an FTP answer file
    std::int32_t statusRow = -1;        // console status row, -1 none
    std::int16_t printLevel = 0;        // above 0: progress as plain lines
    std::string _errlog;
    std::uint8_t inmo = 0;
    std::uint16_t scaleVersion = 0;
    std::uint8_t tco = 1;
    std::uint8_t hdst = 0;
    std::uint8_t wrne = 0;
    std::array<std::uint8_t, 2> messageSwitches{1, 1};
    std::string initFolder;      // QTR_INIT
    std::uint8_t lockFlag = 0;   // QTR_LOCK
    std::uint8_t breakFlag = 1;  // QTR_BREAK
    std::uint16_t kenn = 0, comp = 0, pack = 0, blck = 0;
    std::int16_t _ftpchan = 0;
    std::string ftpUser;
};

// The scale's field attributes as the request layer receives them and the
// conversion uses them: HE93 field descriptors (symbol, declared length,
// minimum, maximum, type, key, optional and slot flag).
inline constexpr std::size_t kAttributeRows = tables::kMaxFields;

// The longest message text of the transfer and telegram records (char[229]
// with its terminator in the stored form).
inline constexpr std::size_t kMessageTextMax = 228;
// The parameter data of a command: at most 232 bytes are used.
inline constexpr std::size_t kParameterDataMax = 232;

// qtr_file: one command's transfer record.
struct QtrFile {
    char commandLetter = 0;
    std::uint16_t dataKind = 0;  // 1 request data in memory, 2 a table file, 3 a prepared XML file
    std::string dataFolder;
    std::string _fsw;  // data file name
    std::string parameterFile;
    std::string statusFile;
    std::string _D_Name;  // table name
    std::uint16_t scaleNumber = 0;
    std::uint32_t optionFlags = 0;
    std::int32_t P_len = 0;
    std::string P_Feld;  // parameter data (at most 232 bytes)
    std::uint16_t requestKind = 0;
    // The received table's field list: its length in bytes and its rows.
    std::uint16_t fieldListLength = 0;
    std::array<tables::tbl_field, tables::kMaxFields> fieldRows{};
    std::uint16_t recordLength = 0;  // record length of the table file
    std::uint8_t xModifier = 0;
    std::uint8_t continuation = 0;
    std::uint16_t _ablk = 0;
    std::uint32_t arec = 0;
    std::uint32_t maxrec = 0;
    Status _E_Status = 0;
    std::uint16_t _E_level = 0;
    std::string messageText;
    std::uint8_t reported = 0;
    std::uint8_t keepLink = 0;
    // Position in the data file after the last record a fetch wrote.
    std::uint32_t lastWritePosition = 0;
    // The request data of data kind 1 and its length; the dial string of 'W'.
    std::string memoryData;
    std::uint32_t memoryDataLength = 0;
    std::string modemState;  // text of the last modem state (30 characters)
};

// The receive buffer states of the TCP telegram transport.
enum TcpBufferState : std::uint16_t {
    TCP_BUF_EMPTY = 0,
    TCP_BUF_DATMI = 1,  // data incomplete
    TCP_BUF_OVERF = 2,  // buffer full
    TCP_BUF_COMPL = 3,  // block complete
};

// g_tel: the telegram and status state of the current transfer.
struct Tel {
    std::uint16_t dataKind = 0;
    std::uint16_t _ablk = 0;
    std::uint16_t recordsPerBlock = 0;  // records in the current block
    std::uint32_t arec = 0;
    std::int32_t maxrec = 0;
    char _AktIdent = 0;
    std::uint8_t _FolgKenn = 0;
    std::uint16_t scaleNumber = 0;
    std::uint32_t optionFlags = 0;  // bit 0: the table file dictates the field list
    std::string tableName;
    std::uint16_t dataLength = 0;    // bytes of data in the block or answer
    std::uint16_t recordLength = 0;  // one record in the binary block form
    std::uint16_t dummyCount = 0;
    std::uint16_t frameCount = 0;
    // Request data; after a PROG or WARE answer the decoded answer.
    std::vector<std::uint8_t> data;
    // The scale field list: the attribute rows, the telegram width of each
    // (filled by PCgetlen) and their number.
    std::array<tables::tbl_field, tables::kMaxFields> attributes{};
    std::array<std::uint16_t, tables::kMaxFields> widths{};
    std::uint16_t _Q_Feldanz = 0;
    std::array<tables::KeyRange, tables::kKeyRanges> keyRanges{};
    Status _Q_Nummer = 0;
    std::uint16_t _E_level = 0;
    std::string messageText;  // at most 229 characters
    std::uint8_t reported = 0;
    std::uint8_t recordError = 0;   // a record was refused or left out
    std::uint32_t ulTCP_Blknr = 0;  // received TCP block still to acknowledge, 0 none
    // The request layer's share: the action handle of the telegram header,
    // the waits it counted, the errors of this transfer, and what the scale
    // reported in a TCP answer.
    std::uint16_t _IntAktHan = 0;
    std::uint16_t busyCount = 0;
    std::uint16_t waitCount = 0;
    std::uint16_t errorCount = 0;
    Status _TCP_Nummer = 0;
    std::uint16_t _TCP_Level = 0;
    std::uint8_t complete = 0;  // set by the TCP reader at a closing "BLK " field
};

// elog: the message record that every operator message goes through.
struct Elog {
    std::uint8_t outputMode = 0;  // 0 nothing, 1 console and logs, 2 error log, 3 both
    char letter = ' ';            // blank: no status line
    std::string tableName;
    std::uint16_t scaleNumber = 0;
    std::uint32_t arec = 0;    // blocks done (#B)
    std::uint32_t maxrec = 0;  // blocks expected (#M)
    Status _E_Nummer = 0;
    std::uint16_t level = 0;
    std::string text;  // at most 512 characters
};

// The program's identity, written into table-file headers and the error
// log's version block.
struct ProgramIdentity {
    std::uint8_t flag = 0;
    std::uint8_t version = 9;
    std::uint16_t revision = 62;
    std::uint16_t level = 9;
    std::uint16_t patch = 0;
    std::uint32_t date = 0;  // modification time of the program file
    std::string number = "00000009620";
    std::string customer = std::string(11, ' ');
    std::string name = "Ovrix WINDOWS";
};

// What the run knows of the scale's program (the PROG answer or the
// program-information file).
struct ScaleProgram {
    std::uint16_t scaleNumber = 0;
    std::uint8_t VERS = 0;
    std::uint16_t REV = 0;
    std::uint32_t DATE = 0;
    std::string PROG;  // 12 bytes
    std::string KUND;  // 80 bytes
    std::string SOND;  // 20 bytes
    std::uint16_t LDBV = 0;
    std::uint16_t LDBR = 0;
    std::uint32_t IBDT = 0;
    std::uint16_t COPG = 0xFFFF;
    std::uint8_t FLAG = 0;
    std::uint8_t destination = 0;
    std::uint8_t source = 0;
};

}  // namespace ovrix
