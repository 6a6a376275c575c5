#pragma once
// TCP telegrams (module qttrtcp): on link kind 1 the program and the scale
// talk in text telegrams whose fields each end with one ESC byte (0x1B);
// nothing else frames a field, no length and no start byte.
//
//   field          form                                  where
//   table name     6 characters, blank-padded ("UHR   ")  first field
//   command        letter and scale number "%02d" (H03)   second field;
//                                                         requests upper case,
//                                                         answers lower case
//   symbol field   4-character symbol and its value text  data, parameters
//   QUIT n         the scale's status for the block       0: no further block
//   ELEV n [c t]   scale error level x 10, a separator    20 = level 2
//                  character and a message text
//   ETEX text      a further message text
//   BLK  n         closes a block; "BLK " ESC is block 0  answers, data blocks,
//                                                         requests
//   DUMMY...       keep-alive frame in an 'l' answer
//
// Request:          name ESC, letter+scale ESC, ["PARA" ESC], payload, ["BLK " ESC]
// Acknowledgement:  name ESC, letter+scale ESC, "ACK n" ESC, "BLK " ESC
// Attribute field:  symbol, one skipped character, then "length;min;max;
//                   type;key;optional" (min and max 64-bit decimal)
//
// The module reads the line in chunks into a 6000-byte receive buffer,
// notes every field in a table of start and ESC positions, and splits
// answers and data blocks by those positions. It keeps no state of its own
// besides the work record and the port.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ovrix_link/port.h"
#include "ovrix_link/xml_transfer.h"
#include "ovrix_run/run.h"
#include "tables/field_list.h"

namespace ovrix::link {

inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::size_t kTcpBufferSize = 6000;
inline constexpr std::size_t kFieldEntries = 1200;
inline constexpr std::size_t kReadChunk = 100;
inline constexpr int kEmptyReadLimit = 2000;

// Telegram kinds (msg_kind): what TCPPut builds and which letter an
// acknowledgement carries.
enum TelegramKind : std::uint16_t {
    kKindNoAnswer = 1,       // a request to which no answer is awaited
    kKindAnswer = 2,         // 2, 3, 4: a request with an answer
    kKindFetch = 5,          // a fetch request
    kKindFetchPrepared = 6,  // a fetch whose data the parameter file put into the send buffer
    kKindAttributes = 7,     // the attribute request 'K' (7, 8)
    kKindDataBlock = 9,      // a data block already in the send buffer
};

struct FieldPos {
    std::uint16_t pwstx = 0;  // first byte of the field
    std::uint16_t pwesc = 0;  // its closing ESC
};

// TCPMSG: the TCP view of the telegram work record.
struct TcpMsg {
    std::array<FieldPos, kFieldEntries> field_table{};
    std::uint16_t pridx = 0;    // frame index of the keep-alive skip
    std::uint16_t pwidx = 0;    // fields found so far (the entry being filled)
    std::uint16_t dsidx = 0;    // first data field of the current telegram
    std::uint16_t deidx = 0;    // last field found when the last read ended
    std::uint16_t recsidx = 0;  // first data field of the current block
    std::uint16_t receidx = 0;  // last field of the current block
    char s_AktIdent = 0;
    std::array<char, 6> s_D_Name{};
    std::uint16_t s_widx = 0;
    std::array<std::uint8_t, kTcpBufferSize> send_buf{};
    char r_AktIdent = 0;
    std::array<char, 6> r_D_Name{};
    std::uint16_t r_ridx = 0;
    std::uint16_t r_widx = 0;
    std::uint16_t r_bstat = TCP_BUF_EMPTY;
    std::uint16_t r_tstat = TCP_BUF_EMPTY;
    std::array<std::uint8_t, kTcpBufferSize> recv_buf{};
};

// tel_msg: one telegram work record of a transfer. On FTP links the
// answer's telegrams land in the receive half of TCPMSG as well.
struct TelMsg {
    std::uint16_t msg_kind = 0;
    TcpMsg TCPMSG;
    // HDLC links: the received block, its 6-byte header first.
    std::vector<std::uint8_t> block;
    FtpMsg XML;
};

// What a chunk source of the telegram reader returns when its stream has
// ended for good (an answer file without further records, a line the
// scale closed), as opposed to 0 for a line that had nothing yet; and when
// its next piece is a telegram longer than the receive buffer holds.
inline constexpr int kStreamEnded = -2;
inline constexpr int kTelegramTooLong = -3;

// A telegram that does not fit the receive buffer, with no complete block
// in front of it, is an error of its block. The level reconnects: the
// stream is out of step with its telegrams, and a new request on it would
// read the rest of the old one.
inline constexpr std::uint16_t kTooLongLevel = 4;
inline constexpr const char* kTooLongText = ">telegram longer than the receive buffer";

// TCPCheckBLK: whether `field` (from the field's first byte to the end of
// the bytes held) is a "BLK " field, and its number. 0, or 25105 for a
// field that is none or has no ESC. "BLK " ESC is block 0, length 6;
// otherwise the length is the bytes up to and including the ESC, plus one.
Status TCPCheckBLK(std::span<const std::uint8_t> field, std::uint32_t& block, std::uint16_t& length);

// esc_visible: copies from `position` on, each ESC as " ESC ", until the
// source ends, a NUL byte comes, or the copy reaches targetSize - 4
// characters; `position` is left behind the last byte copied.
std::string esc_visible(std::span<const std::uint8_t> source, std::size_t& position, std::size_t targetSize);

// A telegram of these fields, each closed by ESC.
std::string escTelegram(std::initializer_list<std::string_view> fields);

// The payload fields of the special tables, each closed by ESC: TIOU,
// MEZE and WDOG for "TIME  " with 6 data bytes, UUHR for "UHR   ", HOVE,
// HORE and HODA for "PROG  "; nothing for any other table.
std::string specialPayload(const Run& run);

// The receive and send halves of a work record to their empty state.
void resetReceiveState(TcpMsg& m);
void resetSendState(TcpMsg& m);
// The bytes of field `index` of the receive buffer (without its ESC).
std::string_view fieldText(const TcpMsg& m, std::size_t index);
// Whether field `index` of the receive buffer is a "BLK " field.
bool blockFieldAt(const TcpMsg& m, std::size_t index);

class TcpTelegrams {
public:
    TcpTelegrams(Run& run, Port& port) : m_run(run), m_port(port) {}

    // Takes the four records into the run's, opens the line and sets the
    // link-connected flag by the outcome; the opening's status.
    Status TCPInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv, const QtrConf& conf);
    // Builds (by msg_kind) and sends one telegram; _Q_Nummer.
    Status TCPPut(TelMsg& m);
    // Reads until a block is complete, the buffer is full, the line stays
    // silent for 2000 reads or the scale closes it; _E_level. A full
    // buffer without a complete block is 25131 at kTooLongLevel; a line
    // that ended before its block did is 25069 at level 4.
    std::uint16_t TCPRead(TelMsg& m, std::size_t chunk = kReadChunk);
    // One TCPRead and the split of the answer or first block; _Q_Nummer.
    Status TCPCheckGet(TelMsg& m);
    // TCPRead and TCPCheckGet over bytes at hand instead of the line: they
    // end where the bytes end, as a line that stays silent.
    std::uint16_t TCPReadBytes(TelMsg& m, std::span<const std::uint8_t> bytes, std::size_t chunk = kReadChunk);
    Status TCPCheckGetBytes(TelMsg& m, std::span<const std::uint8_t> bytes);
    // The chunks of a telegram stream other than the line (an FTP answer
    // file): the reader as TCPRead, and the split of TCPCheckGet over what
    // `read` left (its level). streamEnded() tells whether the last read
    // met the end of its stream; lastQuit() the QUIT field it met, if any.
    using ChunkSource = std::function<int(std::span<std::uint8_t>)>;
    std::uint16_t TCPReadFrom(TelMsg& m, std::size_t chunk, const ChunkSource& source);
    Status checkGetWith(TelMsg& m, const std::function<std::uint16_t()>& read);
    bool streamEnded() const { return m_scan.ended; }
    bool lastQuit(std::uint32_t& number, std::uint16_t& level) const {
        number = m_scan.quitNumber;
        level = m_scan.elevCame ? m_scan.elevLevel : 0;
        return m_scan.quitCame;
    }
    // The error level of the last read's ELEV field as the scale gave it
    // (before a fetch answer's level 2 counts as 3); 0 when none came.
    std::uint16_t scaleLevel() const { return m_scan.elevCame ? m_scan.scaleLevel : 0; }
    // Makes the next block of the fields already read the current one.
    int TCPReadBlock(TelMsg& m);
    // Finds the symbol fields of the current block for each entry of the
    // transfer field list that stands for a field of the scale's list (the
    // entries 0 to _Q_Feldanz - 1; TBF_anz when no list is known): used,
    // offset and width of the value, index of its closing ESC. _E_level
    // (1 with 25100 when none is found).
    std::uint16_t TCPReadData(TelMsg& m, tables::TBF& tbf);
    // Decodes a 'k' answer into the attribute rows of g_tel.
    int TCPReadAtt(TelMsg& m);
    // Skips the keep-alive and QUIT frames of an 'l' answer.
    int TPCReadDummy(TelMsg& m);
    // Sends the acknowledgement of the last "BLK " field; the status is in
    // _Q_Nummer.
    int TCPRecvQuit(TelMsg& m);
    // Deselects the TBF entries whose symbol the parameter field does not
    // name; a key field (of the file or of the scale) stays selected.
    int TCPSelectFields(const QtrFile& file, tables::TBF& tbf);
    // Closes the line: 0, or 25214 when the socket would not close.
    Status TCPExit();
    int TCPCtrl();
    // One trace-file line of the bytes [start, end): 0, or 25134.
    Status tcp_trace(std::span<const std::uint8_t> data, std::size_t end, std::size_t start);

    Run& run() { return m_run; }
    Port& port() { return m_port; }

private:
    // One TCPRead: its state started, chunks read and scanned for fields
    // until a block is complete or the reads end, and the read judged.
    std::uint16_t readWith(TelMsg& m, std::size_t chunk, const ChunkSource& source);
    // How the chunk reads of one TCPRead ended.
    struct ChunkReads {
        int empty = 0;           // reads in a row that brought nothing
        bool tableFull = false;  // the field table filled up
        bool tooLong = false;    // the source saw a telegram longer than the buffer
    };
    // Clears the telegram state and the scan, and starts the receive buffer
    // afresh or moves its unread rest to the front.
    void startRead(TcpMsg& m);
    ChunkReads readChunks(TcpMsg& m, std::size_t chunk, const ChunkSource& source);
    // Appends what one read brought, without the peer's string terminator;
    // false when it brought nothing else.
    bool appendChunk(TcpMsg& m, std::span<const std::uint8_t> got);
    // The read's level and status from how its reads ended and what the
    // scan met.
    std::uint16_t judgeRead(TcpMsg& m, std::size_t chunk, const ChunkReads& reads);
    // The split of what TCPRead left (its level given) by telegram kind.
    Status split(TelMsg& m, std::uint16_t level);
    // The dumps of the test mode: slices of 60 characters, ESC visible.
    void dump(const char* format, std::span<const std::uint8_t> bytes);
    bool isBlk(const TcpMsg& m, std::size_t index) const;
    // Takes one field of TCPRead's scan.
    void takeField(TcpMsg& m, std::size_t escAt);
    // Writes the send buffer: level 0, or 2 with 25068 when not all of it
    // went out.
    void sendBuffer(TcpMsg& m);

    Run& m_run;
    Port& m_port;

    // What one TCPRead has met so far.
    struct ReadScan {
        bool quitCame = false;
        std::uint32_t quitNumber = 0;
        bool elevCame = false;
        std::uint16_t elevLevel = 0;
        std::uint16_t scaleLevel = 0;
        bool ended = false;
        bool blockSeen = false;  // a closing "BLK " field: the buffer holds a whole block
    } m_scan;
};

}  // namespace ovrix::link
