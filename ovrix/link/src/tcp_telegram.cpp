/*
 * Builds, sends, receives and takes apart text telegrams whose fields end in ESC and whose blocks
 * close with a "BLK " field. Reading gathers chunks in recv_buf and notes each field's start and
 * end in field_table; splitting then sets dsidx, recsidx and receidx, from which the block, data,
 * attribute and dummy readers work. Results travel through the shared m_run.tel, with the level in
 * _E_level and the number in _Q_Nummer. A complete block must be consumed or the receive state
 * reset before the next read, which otherwise refuses. TCPRecvQuit clears both buffers, so the
 * data must be taken before it.
 */
#include "ovrix_link/tcp_telegram.h"

#include <algorithm>
#include <cstring>

#include "ovrix_run/logs.h"
#include "ovrix_run/ovrix_time.h"
#include "ovrix_run/text.h"
#include "ovrix_run/trace.h"
#include "platform/numconv.h"
#include "tables/byte_order.h"
#include "tables/int64_pair.h"

namespace ovrix::link {
namespace {

constexpr std::size_t kDumpWidth = 60;
constexpr std::size_t kDummyLook = 1896;

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The first six characters of a field, blank-padded when it is shorter.
std::array<char, 6> nameOf(std::string_view field) {
    std::array<char, 6> name;
    name.fill(' ');
    std::copy_n(field.begin(), std::min<std::size_t>(field.size(), 6), name.begin());
    return name;
}

std::string nameText(const std::array<char, 6>& name) { return std::string(name.data(), name.size()); }

// Appends to the send buffer without passing its end.
void append(TcpMsg& m, std::string_view text) {
    const std::size_t room = kTcpBufferSize - m.s_widx;
    const std::size_t n = std::min(room, text.size());
    std::memcpy(m.send_buf.data() + m.s_widx, text.data(), n);
    m.s_widx = static_cast<std::uint16_t>(m.s_widx + n);
}

// A value field: the text, then s_widx is the text length, then the ESC.
void appendField(TcpMsg& m, std::string_view text) {
    append(m, text);
    append(m, std::string_view("\x1b", 1));
}

bool isFetch(std::uint16_t kind) { return kind == kKindFetch || kind == kKindFetchPrepared; }
bool isAnswer(std::uint16_t kind) {
    switch (kind) {
        case 2:
        case 3:
        case 4:
        case 7:
        case 8:
        case 9: return true;
        default: return false;
    }
}

char ackLetterOf(std::uint16_t kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 4: return 'N';
        case 5:
        case 6: return 'H';
        case 7:
        case 8: return 'K';
        case 9: return 'S';
        default: return '\0';
    }
}

std::string cutMessage(std::string text) {
    if (text.size() > kMessageTextMax) text.resize(kMessageTextMax);
    return text;
}

}  // namespace

// Gives the extra fields that TIME, UHR and PROG carry; another table gives an empty text, which
// TCPPut appends without effect. TIME needs exactly 6 data bytes, three 16-bit values, or it gives
// nothing either.
std::string specialPayload(const Run& run) {
    const Tel& tel = run.tel;
    const std::string table = padTo(tel.tableName, 6);
    // dataLength counts 14 bytes ahead of the data: 20 means 6 data bytes, 14 or less means none.
    // The cap keeps a larger length from reading past tel.data.
    const std::size_t requestLength =
        tel.dataLength > 14 ? std::min<std::size_t>(tel.dataLength - 14u, tel.data.size()) : 0;
    const std::span<const std::uint8_t> data(tel.data.data(), requestLength);
    std::string out;
    auto field = [&out](const std::string& text) {
        out += text;
        out += static_cast<char>(ESC);
    };
    if (table == "TIME  " && requestLength == 6) {
        std::int16_t values[3];
        for (int i = 0; i < 3; ++i) {
            std::array<std::uint8_t, 2> pc{};
            tables::bo_in16(std::span<const std::uint8_t, 2>(data.data() + 2 * i, 2), pc, run.conf.inmo);
            values[i] = static_cast<std::int16_t>(pc[0] | pc[1] << 8);
        }
        field(strf("TIOU%hd", values[0]));
        field(strf("MEZE%hd", values[1]));
        field(strf("WDOG%hd", values[2]));
    } else if (table == "UHR   ") {
        // The PC clock in seconds, as the table transfer put it there.
        std::uint32_t seconds = 0;
        // Lowest byte first: 10 0E 00 00 gives 0x0E10, 3600 seconds, sent as UUHR3600.
        for (std::size_t i = 0; i < 4 && i < tel.data.size(); ++i)
            seconds |= static_cast<std::uint32_t>(tel.data[i]) << (8 * i);
        field(strf("UUHR%lu", static_cast<unsigned long>(seconds)));
    } else if (table == "PROG  ") {
        const ProgramIdentity& id = run.identity;
        field(strf("HOVE%hu", static_cast<unsigned short>(id.version)));
        field(strf("HORE%hu", id.revision));
        field(strf("HODA%lu", static_cast<unsigned long>(id.date)));
    }
    return out;
}

// Tells whether a field, ESC included, is a block end, and gives its block number, or 0 if none is
// written. length is two more than the position of the ESC: "BLK 12" with the ESC at 6 gives block
// 12 and length 8. Without an ESC the field is unfinished and is refused.
Status TCPCheckBLK(std::span<const std::uint8_t> field, std::uint32_t& block, std::uint16_t& length) {
    block = 0;
    length = 0;
    if (!startsWith(field, "BLK ")) return kNotABlockField;
    if (field.size() > 4 && field[4] == ESC) {
        length = 6;
        return RET_OK;
    }
    const auto esc = std::find(field.begin() + 4, field.end(), ESC);
    if (esc == field.end()) return kNotABlockField;
    block = platform::strtoul32(asText(field.subspan(4, static_cast<std::size_t>(esc - field.begin()) - 4)), 10);
    length = static_cast<std::uint16_t>(esc - field.begin() + 2);
    return RET_OK;
}

// Copies text up to a zero byte and moves position on, so that the caller can continue with the
// next piece. The limit lies 4 below targetSize because one ESC adds 5 characters: for 60, the
// last may start at 55 and the text then ends at 60.
std::string esc_visible(std::span<const std::uint8_t> source, std::size_t& position, std::size_t targetSize) {
    std::string out;
    const std::size_t limit = targetSize > 4 ? targetSize - 4 : 0;
    while (position < source.size() && source[position] != 0 && out.size() < limit) {
        if (source[position] == ESC)
            out += " ESC ";
        else
            out += static_cast<char>(source[position]);
        ++position;
    }
    return out;
}

std::string escTelegram(std::initializer_list<std::string_view> fields) {
    std::string s;
    for (std::string_view f : fields) {
        s += f;
        s += static_cast<char>(ESC);
    }
    return s;
}

// Puts the receive side into the state from which startRead begins at offset 0. Bytes received but
// not yet split are lost too.
void resetReceiveState(TcpMsg& m) {
    m.r_AktIdent = 0;
    m.r_D_Name.fill(0);
    m.pridx = m.pwidx = m.dsidx = m.deidx = m.recsidx = m.receidx = 0;
    m.r_ridx = m.r_widx = 0;
    m.r_bstat = TCP_BUF_EMPTY;
    m.r_tstat = TCP_BUF_EMPTY;
    m.recv_buf.fill(0);
    m.field_table.fill(FieldPos{});
}

void resetSendState(TcpMsg& m) {
    m.s_widx = 0;
    m.send_buf.fill(0);
}

// The view points into recv_buf and excludes the ESC; it goes stale once startRead moves the bytes
// or a reset clears them. An entry whose recorded end lies before its start gives an empty view.
std::string_view fieldText(const TcpMsg& m, std::size_t index) {
    if (index >= kFieldEntries) return {};
    const FieldPos f = m.field_table[index];
    if (f.pwesc < f.pwstx || f.pwesc > m.r_widx) return {};
    return {reinterpret_cast<const char*>(m.recv_buf.data()) + f.pwstx, static_cast<std::size_t>(f.pwesc - f.pwstx)};
}

bool blockFieldAt(const TcpMsg& m, std::size_t index) {
    if (index >= kFieldEntries) return false;
    const std::size_t start = m.field_table[index].pwstx;
    if (start >= m.r_widx) return false;
    std::uint32_t block = 0;
    std::uint16_t length = 0;
    return TCPCheckBLK(std::span<const std::uint8_t>(m.recv_buf).subspan(start, m.r_widx - start), block, length) ==
           RET_OK;
}

bool TcpTelegrams::isBlk(const TcpMsg& m, std::size_t index) const { return blockFieldAt(m, index); }

// Logs in pieces of at most 60 characters up to the first zero byte. An empty piece ends the loop,
// since the position would no longer advance.
void TcpTelegrams::dump(const char* format, std::span<const std::uint8_t> bytes) {
    if (m_run.trace.testMode < 2) return;
    for (std::size_t pos = 0; pos < bytes.size() && bytes[pos] != 0;) {
        const std::string line = esc_visible(bytes, pos, kDumpWidth);
        if (line.empty()) break;
        log_dbg(m_run, 2, format, line.c_str());
    }
}

Status TcpTelegrams::TCPInit(const EdvChan& channel, const HdlcAddress& address, const EdvConf& edv,
                             const QtrConf& conf) {
    log_dbg(m_run, 9, "qttrtcp: start of TCPInit\n");
    takeLinkRecords(m_run, channel, address, edv, conf);
    log_dbg(m_run, 5, "TCPInit       : ddId=%s IPAddr=%s PortAddr=%ld\n", m_run.chan.ddId.c_str(),
            m_run.chan.IPAddr.c_str(), static_cast<long>(m_run.chan.PortAddr));
    log_dbg(m_run, 7, "TCPInit       : _prot=%d _modart=%hu _tmo_exec=%lu\n", static_cast<int>(m_run.conf._prot),
            m_run.conf._modart, static_cast<unsigned long>(m_run.conf._tmo_exec));
    const Status status = m_port.open_tty_hd(m_run.chan);
    m_run.linkConnected = status == RET_OK ? 1 : 0;
    if (status != RET_OK) log_dbg(m_run, 2, "TCPInit       : Error bei Init=%d\n", static_cast<int>(status));
    return status;
}

// Completes the telegram in send_buf and sends it. The order matters: name, letter with scale, the
// table's own fields, and "BLK " last, since that field closes a block. The outcome is left in tel
// and returned as _Q_Nummer.
Status TcpTelegrams::TCPPut(TelMsg& msg) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    const std::string table = padTo(tel.tableName, 6);
    const std::size_t requestLength =
        tel.dataLength > 14 ? std::min<std::size_t>(tel.dataLength - 14u, tel.data.size()) : 0;
    const std::span<const std::uint8_t> data(tel.data.data(), requestLength);

    // For the two kinds excluded here send_buf keeps its contents and the fields below are
    // appended behind them; resetting s_widx would drop them.
    if (msg.msg_kind != kKindFetchPrepared && msg.msg_kind != kKindDataBlock) {
        m.s_widx = 0;
        // The parameter tables name their real table at the start of the
        // request data.
        std::string name = table;
        if (table == "FILTER" || table == "PARA  ")
            name = padTo(asText(data.first(std::min<std::size_t>(data.size(), 6))), 6);
        appendField(m, name);
        appendField(m, strf("%c%02d", tel._AktIdent, static_cast<int>(tel.scaleNumber)));
        m.s_AktIdent = tel._AktIdent;
        m.s_D_Name = nameOf(name);
        if (table == "PARA  " && asText(data).find("ANTW") == std::string_view::npos) appendField(m, "PARA");
    }
    log_dbg(m_run, 3, "TCPPut        : Name=%6.6s Command=%c Scale=%d \n", table.c_str(), tel._AktIdent,
            static_cast<int>(tel.scaleNumber));
    log_dbg(m_run, 3, "TCPPut        : s_widx=%hu\n", m.s_widx);

    append(m, specialPayload(m_run));
    if (table == "PROG  ") {
        appendField(m, "BLKI1");
        if (m_run.edvConf.blockcheck == 2) appendField(m, "BLKS1");
    }
    if (table == "PROG  " || (m_run.scale.FLAG & 0x40) != 0) appendField(m, "BLK ");

    dump("TCPPut: %.60s\n", std::span<const std::uint8_t>(m.send_buf.data(), m.s_widx));
    if (m_run.trace.traceMode == 2 || m_run.trace.traceMode == 3) tcp_trace(m.send_buf, m.s_widx, 0);

    // The kind is checked only here, so a telegram of an unknown kind is built, dumped and perhaps
    // traced, but not sent.
    if (msg.msg_kind < 1 || msg.msg_kind > 9) {
        tel._E_level = 6;
        tel._Q_Nummer = kTelegramKindError;
        return tel._Q_Nummer;
    }
    sendBuffer(m);
    return tel._Q_Nummer;
}

// A write that takes only part of the telegram counts as failed, and nothing is repeated here.
// s_widx stays as it is; clearing the buffer is left to the caller.
void TcpTelegrams::sendBuffer(TcpMsg& m) {
    Tel& tel = m_run.tel;
    const int written = m_port.os_write(std::span<const std::uint8_t>(m.send_buf.data(), m.s_widx));
    if (written == static_cast<int>(m.s_widx)) {
        tel._E_level = 0;
        tel._Q_Nummer = RET_OK;
    } else {
        tel._E_level = 2;
        tel._Q_Nummer = kComWriteError;
    }
}

// Closes the field that ends at escAt, evaluates it and opens the next one behind the ESC.
// complete is cleared at each field, so it stays set only while the last field taken is a block
// end: whole fields of a following telegram in the same chunk make readChunks read on. Entry pwidx
// + 1 must exist, which readChunks checks before the call.
void TcpTelegrams::takeField(TcpMsg& m, std::size_t escAt) {
    Tel& tel = m_run.tel;
    tel.complete = 0;
    FieldPos& f = m.field_table[m.pwidx];
    f.pwesc = static_cast<std::uint16_t>(escAt);
    const std::span<const std::uint8_t> field(m.recv_buf.data() + f.pwstx, escAt - f.pwstx);
    const std::string_view text = asText(field);
    std::uint32_t block = 0;
    std::uint16_t blockLength = 0;

    if (startsWith(field, "QUIT")) {
        m_scan.quitCame = true;
        m_scan.quitNumber = platform::strtoul32(text.substr(4), 10);
        if (m_scan.quitNumber == 0) {
            tel._E_level = 0;
            tel._FolgKenn = 0;
        }
    } else if (startsWith(field, "ELEV")) {
        std::size_t used = 0;
        const std::uint32_t value = platform::strtoul32(text.substr(4), 10, &used);
        // The level is the number divided by ten, and the message follows one separator:
        // ELEV20;cold gives value 20, used 2, level 2 and the text from position 7, "cold". The
        // cap keeps a large number from wrapping in 16 bits.
        std::uint16_t level = static_cast<std::uint16_t>(std::min<std::uint32_t>(value / 10, 0xFFFF));
        m_scan.scaleLevel = level;
        // A fetch answer's level 2 is not a warning: the block cannot be used.
        if (tel._AktIdent == 'h' && level == 2) level = 3;
        m_scan.elevCame = true;
        m_scan.elevLevel = level;
        const std::size_t after = 4 + used;
        if (after < text.size()) tel.messageText = cutMessage(std::string(text.substr(after + 1)));
    } else if (startsWith(field, "ETEX")) {
        // Each ETEX text is joined with a blank to the message so far, including one from ELEV,
        // and the whole is cut to the limit again.
        const std::string_view more = text.substr(4);
        if (!more.empty()) {
            tel.messageText =
                cutMessage(tel.messageText.empty() ? std::string(more) : tel.messageText + " " + std::string(more));
        }
    }

    // A BLK at offset 0 can be the end of the block before, left at the front of the unconsumed
    // rest by TCPReadBlock; counting it would report a block without data. The range includes the
    // ESC that TCPCheckBLK looks for.
    if (f.pwstx != 0 && TCPCheckBLK(std::span<const std::uint8_t>(m.recv_buf.data() + f.pwstx, escAt + 1 - f.pwstx),
                                    block, blockLength) == RET_OK) {
        m.r_bstat = TCP_BUF_COMPL;
        m.r_tstat = TCP_BUF_COMPL;
        m.deidx = m.pwidx;
        tel.ulTCP_Blknr = block;
        tel._TCP_Nummer = static_cast<Status>(m_scan.quitNumber);
        // With a nonzero QUIT number _Q_Nummer keeps the read error from startRead for now;
        // judgeRead, for letter h with an ELEV, or split, for an answer, puts the scale's number
        // in its place.
        if (m_scan.quitNumber == 0) tel._Q_Nummer = RET_OK;
        tel._E_level = 0;
        tel._TCP_Level = m_scan.elevCame ? m_scan.elevLevel : 0;
        tel.complete = 1;
        m_scan.blockSeen = true;
    } else {
        m.r_tstat = TCP_BUF_DATMI;
        m.deidx = m.pwidx;
    }
    ++m.pwidx;
    m.field_table[m.pwidx].pwstx = static_cast<std::uint16_t>(escAt + 1);
}

// Reads from the port. The end mark stops the loop at once on a closed line, which would otherwise
// be polled up to kEmptyReadLimit. An end before a complete block becomes level 4, whatever
// judgeRead made of the partial data.
std::uint16_t TcpTelegrams::TCPRead(TelMsg& msg, std::size_t chunk) {
    const std::uint16_t level = readWith(msg, chunk, [this](std::span<std::uint8_t> buffer) {
        const int n = m_port.os_read(buffer);
        // Nothing more can come on a line the scale closed.
        return n < 1 && m_port.lineEnded() ? kStreamEnded : n;
    });
    Tel& tel = m_run.tel;
    if (m_scan.ended && !tel.complete) {
        log_dbg(m_run, 2, "TCPRead       : the line ended before the block did\n");
        tel._E_level = 4;
        tel._Q_Nummer = kComReadError;
        return tel._E_level;
    }
    return level;
}

// Feeds the same reader from memory. Once bytes is used up the source gives 0, so a telegram
// without a block end finishes through the limit for empty reads, like a silent line.
std::uint16_t TcpTelegrams::TCPReadBytes(TelMsg& msg, std::span<const std::uint8_t> bytes, std::size_t chunk) {
    std::size_t at = 0;
    return readWith(msg, chunk, [&](std::span<std::uint8_t> buffer) {
        const std::size_t n = std::min(buffer.size(), bytes.size() - at);
        std::memcpy(buffer.data(), bytes.data() + at, n);
        at += n;
        return static_cast<int>(n);
    });
}

std::uint16_t TcpTelegrams::readWith(TelMsg& msg, std::size_t chunk, const ChunkSource& source) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    // At most half the buffer, so that the loop limit kTcpBufferSize - chunk leaves room for data;
    // at least 1, so that each read asks for something.
    chunk = std::clamp<std::size_t>(chunk, 1, kTcpBufferSize / 2);
    startRead(m);
    if (m.r_bstat == TCP_BUF_COMPL) {
        // The block read before was never taken: a read would find it
        // again and again, and nothing new ever.
        log_dbg(m_run, 2, "TCPRead       : the block before was not taken: nothing is read\n");
        tel._E_level = 4;
        return tel._E_level;
    }
    const ChunkReads reads = readChunks(m, chunk, source);
    return judgeRead(m, chunk, reads);
}

// Sets level 2 and kComReadError, which stand until a later step replaces them, and clears the
// results of the previous read. r_bstat then decides about the buffer: empty starts at offset 0,
// TCP_BUF_DATMI keeps the unconsumed rest, and other states leave it alone.
void TcpTelegrams::startRead(TcpMsg& m) {
    Tel& tel = m_run.tel;
    tel._E_level = 2;
    tel._Q_Nummer = kComReadError;
    tel.complete = 0;
    tel._TCP_Nummer = 0;
    tel._TCP_Level = 0;
    tel.ulTCP_Blknr = 0;
    tel.messageText.clear();
    m_scan = ReadScan{};

    // A read that starts its scan afresh starts its telegram afresh too: a
    // telegram state left complete would keep it from reading at all.
    if (m.r_bstat == TCP_BUF_EMPTY || m.r_bstat == TCP_BUF_DATMI) m.r_tstat = TCP_BUF_EMPTY;
    if (m.r_bstat == TCP_BUF_EMPTY) {
        m.pwidx = m.dsidx = m.deidx = m.recsidx = m.receidx = m.pridx = 0;
        m.r_ridx = m.r_widx = 0;
        m.field_table[0].pwstx = 0;
    } else if (m.r_bstat == TCP_BUF_DATMI) {
        // The unconsumed rest moves to the front and is read on.
        m.r_bstat = TCP_BUF_EMPTY;
        // With r_widx 1200 and r_ridx 1000 the last 200 bytes move to the front; the min keeps
        // count from wrapping below zero. The old field offsets no longer hold, so pwidx returns
        // to 0 and readChunks scans the moved bytes again.
        const std::size_t from = std::min(m.r_ridx, m.r_widx);
        const std::size_t count = m.r_widx - from;
        std::memmove(m.recv_buf.data(), m.recv_buf.data() + from, count);
        std::fill(m.recv_buf.begin() + static_cast<std::ptrdiff_t>(count), m.recv_buf.end(), 0);
        m.r_widx = static_cast<std::uint16_t>(count);
        m.r_ridx = 0;
        m.pwidx = m.dsidx = m.deidx = 0;
        m.field_table[0].pwstx = 0;
    }
}

// Reads until a block is complete, the buffer or field table is full, the source ends or reports
// an overlong telegram, or kEmptyReadLimit reads in a row bring nothing. scan keeps its place
// between chunks, so a field cut in two is found when its ESC arrives. The width test in the loop
// ensures that a whole chunk fits, which appendChunk relies on.
TcpTelegrams::ChunkReads TcpTelegrams::readChunks(TcpMsg& m, std::size_t chunk, const ChunkSource& source) {
    Tel& tel = m_run.tel;
    ChunkReads reads;
    std::array<std::uint8_t, kTcpBufferSize> work;
    std::size_t scan = 0;
    while (!tel.complete && m.r_widx < kTcpBufferSize - chunk && m.r_tstat != TCP_BUF_COMPL &&
           reads.empty < kEmptyReadLimit && !reads.tableFull) {
        std::fill_n(work.begin(), chunk, 0);
        const int got = source(std::span(work).first(chunk));
        if (got == kStreamEnded) {
            m_scan.ended = true;
            break;
        }
        if (got == kTelegramTooLong) {
            reads.tooLong = true;
            break;
        }
        if (got < 1 || !appendChunk(m, std::span(work).first(static_cast<std::size_t>(got)))) {
            ++reads.empty;
            continue;
        }
        reads.empty = 0;
        for (; scan < m.r_widx; ++scan) {
            if (m.recv_buf[scan] != ESC) continue;
            // The field table is bounded: a buffer of more fields ends the
            // read as a full buffer does.
            if (m.pwidx + 1u >= kFieldEntries) {
                reads.tableFull = true;
                break;
            }
            takeField(m, scan);
        }
    }
    return reads;
}

// Stores the bytes between the terminators: 00 41 42 00 gives from 1 and to 3, two bytes, and 41
// 42 00 00 gives 0 to 2. A zero inside a chunk whose ends are both nonzero is kept. got must not
// be empty, because its first byte is read; readChunks sorts out such reads beforehand.
bool TcpTelegrams::appendChunk(TcpMsg& m, std::span<const std::uint8_t> got) {
    // A chunk may carry the peer's string terminator at either end.
    std::size_t from = 0;
    std::size_t to = got.size();
    if (got[0] == 0) {
        from = 1;
        to = static_cast<std::size_t>(std::find(got.begin() + 1, got.end(), 0) - got.begin());
    } else if (got.back() == 0) {
        to = static_cast<std::size_t>(std::find(got.begin(), got.end(), 0) - got.begin());
    }
    // A chunk of terminators alone brings nothing: it counts as a read that
    // came back empty, so a line that sends nothing else ends as a silent
    // one does.
    if (to <= from) return false;
    std::memcpy(m.recv_buf.data() + m.r_widx, got.data() + from, to - from);
    m.r_widx = static_cast<std::uint16_t>(m.r_widx + (to - from));
    dump("TCPRead: recvbuf: %.60s\n", got.subspan(from, to - from));
    return true;
}

// Turns the way the loop ended into level and number. Silence is tested first, then a telegram
// that cannot fit, and only then the scale's own level. A full buffer is no error if a block was
// seen, since that block can still be split. chunk must be the value readChunks used, so that both
// apply the same limit.
std::uint16_t TcpTelegrams::judgeRead(TcpMsg& m, std::size_t chunk, const ChunkReads& reads) {
    Tel& tel = m_run.tel;
    if (reads.empty >= kEmptyReadLimit) {
        tel._E_level = 4;
        tel._Q_Nummer = kComReadError;
        return tel._E_level;
    }
    dump("TCPRead: r_buff: %.60s\n", std::span<const std::uint8_t>(m.recv_buf.data(), m.r_widx));
    const bool full = m.r_widx >= kTcpBufferSize - chunk || reads.tableFull;
    if (reads.tooLong || (full && !m_scan.blockSeen)) {
        // No block can ever complete in this buffer: reading on would only
        // find it full again.
        log_dbg(m_run, 2, "TCPRead       : telegram longer than the receive buffer: r_widx=%hu fields=%hu\n", m.r_widx,
                m.pwidx);
        m.r_bstat = TCP_BUF_OVERF;
        tel._E_level = kTooLongLevel;
        tel._Q_Nummer = kTelegramLengthError;
        tel.messageText = kTooLongText;
        return tel._E_level;
    }
    if (full) {
        m.r_bstat = TCP_BUF_OVERF;
        std::fill(m.recv_buf.begin() + m.r_widx, m.recv_buf.end(), 0);
        tel._E_level = 0;
        tel._Q_Nummer = RET_OK;
    }
    // Only for letter h does the ELEV level become the result here. Otherwise it waits in
    // _TCP_Level, which split copies over for an answer.
    if (m_scan.elevCame && tel._AktIdent == 'h') {
        tel._E_level = m_scan.elevLevel;
        tel._Q_Nummer = static_cast<Status>(m_scan.quitNumber);
        // An error of the scale that came without a number of its own
        // must not read as success.
        if (tel._E_level >= 3 && tel._Q_Nummer == RET_OK) tel._Q_Nummer = kScaleErrorLevel;
    }
    if (tel._Q_Nummer != 0)
        log_dbg(m_run, 9, "TCPRead       : _Q_Nummer=%hu _E_level=%hu\n", tel._Q_Nummer, tel._E_level);
    return tel._E_level;
}

Status TcpTelegrams::TCPCheckGet(TelMsg& msg) {
    return checkGetWith(msg, [&] { return TCPRead(msg, kReadChunk); });
}

std::uint16_t TcpTelegrams::TCPReadFrom(TelMsg& msg, std::size_t chunk, const ChunkSource& source) {
    return readWith(msg, chunk, source);
}

Status TcpTelegrams::checkGetWith(TelMsg& msg, const std::function<std::uint16_t()>& read) {
    // Kinds that await nothing read nothing.
    const bool reads = isFetch(msg.msg_kind) || isAnswer(msg.msg_kind);
    return split(msg, reads ? read() : 0);
}

Status TcpTelegrams::TCPCheckGetBytes(TelMsg& msg, std::span<const std::uint8_t> bytes) {
    return split(msg, TCPReadBytes(msg, bytes, kReadChunk));
}

// Gives the fields of a read their meaning: name, letter with scale, then data up to the BLK. A
// fetch may begin with the BLK of the block before; an answer has just its first three fields
// looked at; other kinds drop what was received.
Status TcpTelegrams::split(TelMsg& msg, std::uint16_t level) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    auto letterAndScale = [&](std::size_t index) {
        const std::string_view f = fieldText(m, index);
        m.r_AktIdent = f.empty() ? '\0' : f[0];
        tel._AktIdent = m.r_AktIdent;
        tel.scaleNumber = static_cast<std::uint16_t>(f.size() > 1 ? platform::strtoul32(f.substr(1), 10) : 0);
    };
    auto blkInPlaceOfName = [&]() {
        // Both pairs are set because the answer branch ends by copying _TCP_Level and _TCP_Nummer
        // over the other two, which would wipe out an error written only there.
        tel._TCP_Level = tel._E_level = 5;
        tel._TCP_Nummer = tel._Q_Nummer = kBlockWhereTableName;
    };

    if (isFetch(msg.msg_kind)) {
        tel._E_level = level;
        // A whole block that carries a warning of the scale is split as
        // any other: the receive check logs the warning, and the fetch
        // writes and acknowledges the block once.
        const bool warned = level < 3 && tel.complete && m_scan.elevCame;
        if (tel._E_level != 0 && !warned) return tel._Q_Nummer;
        // The first block of a fetch begins with its table name: a "BLK "
        // field there is no leftover of a block before it, and what follows
        // it is no block of the table.
        const bool blkFirst = tel._ablk == 0 && m.pwidx > 0 && isBlk(m, 0);
        // step 0 awaits the name, 1 the letter, 2 the first data field, 3 the block end. Five
        // fields, name, h01, two data fields and BLK, set dsidx and recsidx to 2 and receidx to 3,
        // the last field before the BLK. Without a closing BLK r_bstat stays at TCP_BUF_DATMI.
        int step = 0;
        for (std::size_t index = 0; index < m.pwidx;) {
            if (step == 0) {
                // One leading BLK is stepped over as the end of the block before. A second in a
                // row is taken for the name and refused below.
                if (isBlk(m, index) && ++index >= m.pwidx) break;
                m.r_D_Name = nameOf(fieldText(m, index));
                tel.tableName = nameText(m.r_D_Name);
                m.r_bstat = TCP_BUF_DATMI;
                ++index;
                if (nameText(m.r_D_Name).starts_with("BLK ")) {
                    blkInPlaceOfName();
                    continue;
                }
                step = 1;
            } else if (step == 1) {
                letterAndScale(index++);
                step = 2;
            } else if (step == 2) {
                m.dsidx = m.recsidx = static_cast<std::uint16_t>(index++);
                tel._ablk = 1;
                step = 3;
            } else {
                if (isBlk(m, index)) {
                    m.receidx = static_cast<std::uint16_t>(index - 1);
                    m.r_bstat = TCP_BUF_COMPL;
                    break;
                }
                ++index;
            }
        }
        // blkFirst is worked out before the loop because step 2 sets _ablk to 1, after which the
        // test would fail.
        if (blkFirst) blkInPlaceOfName();
        return tel._Q_Nummer;
    }
    if (!isAnswer(msg.msg_kind)) {
        log_dbg(m_run, 9, "TCPCheckGet : default\n");
        m.pwidx = m.dsidx = m.deidx = 0;
        m.r_widx = 0;
        return tel._Q_Nummer;
    }
    if (level != 0) return tel._Q_Nummer;
    for (std::size_t index = 0; index < m.pwidx && index <= 2; ++index) {
        if (index == 0) {
            m.r_D_Name = nameOf(fieldText(m, 0));
            // A FILTER answer is filed under the table it carries.
            if (padTo(tel.tableName, 6) != "FILTER") tel.tableName = nameText(m.r_D_Name);
            if (nameText(m.r_D_Name).starts_with("BLK ")) blkInPlaceOfName();
        } else if (index == 1) {
            letterAndScale(1);
        } else {
            m.dsidx = 2;
            m.r_bstat = TCP_BUF_COMPL;
            if (m_run.trace.traceMode == 1 || m_run.trace.traceMode == 3)
                tcp_trace(m.recv_buf, std::min<std::size_t>(m.field_table[m.deidx].pwesc + 1u, m.r_widx), 0);
        }
    }
    // takeField kept the scale's level and QUIT number in the TCP pair; for an answer they now
    // become the result.
    tel._E_level = tel._TCP_Level;
    tel._Q_Nummer = tel._TCP_Nummer;
    return tel._Q_Nummer;
}

// Looks for a further block of the same table and letter among the fields already received. If one
// is found, recsidx and receidx enclose it and r_bstat is TCP_BUF_COMPL. If not, a fetch leaves
// TCP_BUF_DATMI, and r_ridx marks the rest that the next read keeps. The return value is 0 either
// way, so the caller must look at r_bstat.
int TcpTelegrams::TCPReadBlock(TelMsg& msg) {
    TcpMsg& m = msg.TCPMSG;
    m.r_tstat = TCP_BUF_DATMI;
    // After split receidx is one before the BLK, so this step lands on the BLK; after an earlier
    // call that found a block it is on the BLK itself, so the step lands on the next name. The
    // loop therefore skips one BLK but does not require it.
    m.receidx = static_cast<std::uint16_t>(std::min<std::size_t>(m.receidx + 1u, kFieldEntries - 1));
    m.r_ridx = m.field_table[m.receidx].pwstx;
    if (!isFetch(msg.msg_kind)) {
        log_dbg(m_run, 9, "TCPReadBlock : default\n");
        m.pwidx = m.dsidx = m.deidx = 0;
        m.r_widx = 0;
        return 0;
    }
    m.r_bstat = TCP_BUF_DATMI;
    const std::string_view name(m.r_D_Name.data(), m.r_D_Name.size());
    int step = 0;
    bool blkSkipped = false;
    for (std::size_t index = m.receidx; index <= m.deidx + 1u && index < m.pwidx; ++index) {
        const std::string_view f = fieldText(m, index);
        if (step == 0) {
            if (!blkSkipped && isBlk(m, index)) {
                blkSkipped = true;
                continue;
            }
            if (f.substr(0, 6) == name) {
                log_dbg(m_run, 9, "TCPReadBlock : TCP_TABNAME: %s\n", std::string(name).c_str());
                step = 1;
            }
        } else if (step == 1) {
            // Another letter ends the search and leaves r_bstat at TCP_BUF_DATMI.
            if (f.empty() || f[0] != m.r_AktIdent) break;
            step = 2;
        } else if (step == 2) {
            m.recsidx = static_cast<std::uint16_t>(index);
            step = 3;
        } else if (isBlk(m, index)) {
            m.receidx = static_cast<std::uint16_t>(index);
            m.r_bstat = TCP_BUF_COMPL;
            log_dbg(m_run, 9, "TCPReadBlock : End BLK\n");
            break;
        }
    }
    return 0;
}

// Finds for each list entry the first field of the current block that starts with its symbol, and
// records where the value lies in recv_buf without copying it. The positions hold only until the
// buffer is moved or reset. The level is 0 if at least one entry matched, else 1 with
// kNoFieldInBlock.
std::uint16_t TcpTelegrams::TCPReadData(TelMsg& msg, tables::TBF& tbf) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    tel._E_level = 2;
    tel._Q_Nummer = kComReadError;
    if (m_run.trace.traceMode == 1 || m_run.trace.traceMode == 3) {
        const std::size_t first = m.recsidx < 2 ? m.recsidx : m.recsidx - 2u;
        tcp_trace(m.recv_buf, std::min<std::size_t>(m.field_table[m.receidx].pwesc + 1u, m.r_widx),
                  m.field_table[first].pwstx);
    }
    const std::size_t last = std::min<std::size_t>(m.receidx, m.pwidx == 0 ? 0 : m.pwidx - 1u);
    int found = 0;
    std::int16_t lastIndex = 0;
    // Entry n of the list stands for field n of the scale's list.
    const std::size_t count =
        std::min<std::size_t>(tel._Q_Feldanz != 0 ? tel._Q_Feldanz : tbf.TBF_anz, tbf.entries.size());
    for (std::size_t n = 0; n < count; ++n) {
        tables::TbfEntry& e = tbf.entries[n];
        const std::string_view symbol(e.symbol.data(), e.symbol.size());
        e.used = 0;
        e.offset = 0;
        e.width = 0;
        // An entry without a field takes over the ESC position of the last entry that had one, or
        // 0 if there was none.
        e.index = lastIndex;
        for (std::size_t index = m.recsidx; index <= last && m.pwidx > 0; ++index) {
            const std::string_view f = fieldText(m, index);
            if (f.size() < 4 || f.substr(0, 4) != symbol) continue;
            const FieldPos pos = m.field_table[index];
            e.used = 1;
            // A field TEMP12 with pwstx 40 and its ESC at 46 gives offset 44, width 2 and index
            // 46.
            e.offset = static_cast<std::uint16_t>(pos.pwstx + 4);
            e.width = static_cast<std::uint16_t>(pos.pwesc - pos.pwstx - 4);
            e.index = static_cast<std::int16_t>(pos.pwesc);
            lastIndex = e.index;
            ++found;
            log_dbg(m_run, 9, "TCPReadData  : aktsym= %hd tabidx=%hd symbol=%s\n", static_cast<short>(n),
                    static_cast<short>(index), std::string(symbol).c_str());
            break;
        }
    }
    if (found > 0) {
        tel._E_level = 0;
        tel._Q_Nummer = RET_OK;
    } else {
        tel._E_level = 1;
        tel._Q_Nummer = kNoFieldInBlock;
    }
    return tel._E_level;
}

// Turns the answer's fields from dsidx on into attribute rows in tel. With more fields than
// kAttributeRows it stops at level 4 before a row is written. The return value is 0 in either
// case; the outcome is in tel.
int TcpTelegrams::TCPReadAtt(TelMsg& msg) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    tel._E_level = 2;
    tel._Q_Nummer = kComReadError;
    // The last field before the closing "BLK " is the answer's QUIT field.
    const int count = static_cast<int>(m.deidx) - static_cast<int>(m.dsidx) - 1;
    // With dsidx 2 and deidx 7 the rows are fields 2 to 5, count 4, and field 6 is QUIT. The count
    // is signed so that an answer with too few fields gives 0 rather than a huge number.
    tel._Q_Feldanz = static_cast<std::uint16_t>(std::max(count, 0));
    if (tel._Q_Feldanz > kAttributeRows) {
        // No more rows than g_tel holds.
        tel._Q_Feldanz = kAttributeRows;
        tel._E_level = 4;
        tel._Q_Nummer = kTooManyAttributes;
        return 0;
    }
    std::size_t row = 0;
    for (std::size_t index = m.dsidx; row < tel._Q_Feldanz && index < m.pwidx; ++index, ++row) {
        const std::string_view f = fieldText(m, index);
        tables::tbl_field& a = tel.attributes[row];
        a = tables::tbl_field{};
        a.symbol = tables::symbolBytes(f.substr(0, 4));
        // Position 4 holds the separator: TEMP;4;0;100;2;1;0 leaves 4;0;100;2;1;0, read as length,
        // min, max, type, key and optional. Each call of next cuts off one value, so the calls
        // must keep this order; when the text is used up it gives empty values.
        std::string_view rest = f.size() > 5 ? f.substr(5) : std::string_view();
        auto next = [&]() {
            const std::size_t semi = rest.find(';');
            const std::string_view value = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            return value;
        };
        // A length or type outside what the row holds is kept as one the
        // field list refuses (-1, type 0), never as its value cut short.
        const std::int32_t length = platform::strtol32(next(), 10);
        a.length = length >= INT16_MIN && length <= INT16_MAX ? static_cast<std::int16_t>(length) : -1;
        tables::i64_parse(next(), a.min);
        tables::i64_parse(next(), a.max);
        const std::int32_t type = platform::strtol32(next(), 10);
        a.type = type >= 0 && type <= 0xFF ? static_cast<std::uint8_t>(type) : 0;
        a.key = platform::strtol32(next(), 10) != 0;
        a.optional = platform::strtol32(next(), 10) != 0;
        // These two types fix optional whatever the field said, so both lines must follow its
        // parsing.
        if (a.type == tables::INTBFDB) a.optional = false;
        if (a.type == tables::INTBFEX) a.optional = true;
    }
    tel._Q_Feldanz = static_cast<std::uint16_t>(row);
    tel._E_level = 0;
    tel._Q_Nummer = RET_OK;
    return 0;
}

// Skips DUMMY records, counts each one and stops at the first other data, which stays for the
// caller. A QUIT field is stepped over and ends the loop. The loop conditions also keep dsidx + 1
// and recsidx among the fields taken so far.
int TcpTelegrams::TPCReadDummy(TelMsg& msg) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    while (m.r_ridx < m.r_widx && m.receidx <= m.deidx && m.r_bstat != TCP_BUF_DATMI && m.dsidx + 1u < m.pwidx &&
           m.recsidx < m.pwidx) {
        const std::size_t start = m.field_table[m.recsidx].pwstx;
        const std::span<const std::uint8_t> look(
            m.recv_buf.data() + start,
            std::min<std::size_t>(kDummyLook, m.r_widx - std::min<std::size_t>(start, m.r_widx)));
        if (startsWith(look, "DUMMY")) {
            // Reading resumes behind the field after the dummy. The indexes then move on by four
            // fields, the length of a telegram of name, letter, dummy and BLK: from field 2 the
            // next dummy is looked for at field 6. Both must move together, as recsidx finds the
            // data and dsidx sets the read position.
            m.r_ridx = static_cast<std::uint16_t>(m.field_table[m.dsidx + 1u].pwesc + 1);
            m.dsidx = static_cast<std::uint16_t>(m.dsidx + 4);
            m.recsidx = static_cast<std::uint16_t>(m.recsidx + 4);
            // No dummy is left in the buffer; TCP_BUF_DATMI ends this loop and makes the next read
            // keep the rest from r_ridx on.
            if (m.dsidx >= m.deidx) {
                m.r_bstat = TCP_BUF_DATMI;
                m.r_tstat = TCP_BUF_EMPTY;
                m.pridx = static_cast<std::uint16_t>(m.pridx + 3);
            }
            ++tel.dummyCount;
            ++tel.frameCount;
            ++tel.arec;
            log_dbg(m_run, 9, "PCReadDummy: dummy frame #:%d\n", static_cast<int>(tel.frameCount));
            tel._E_level = 0;
            tel._Q_Nummer = RET_OK;
        } else if (startsWith(look, "QUIT")) {
            log_dbg(m_run, 2, "PCReadDummy: QUIT frame\n");
            m.r_ridx = static_cast<std::uint16_t>(m.field_table[m.dsidx + 1u].pwesc + 1);
            m.dsidx = static_cast<std::uint16_t>(m.dsidx + 2);
            tel._E_level = 0;
            tel._Q_Nummer = RET_OK;
            break;
        } else {
            break;
        }
        if (m_run.conf.printLevel == 1 || m_run.conf.printLevel == 2) {
            elog_from_tel(m_run.elog, tel);
            if (m_run.conf.printLevel == 2) m_run.elog.text = "Waiting for data ...";
            m_run.elog.outputMode = kOutputConsoleAndLogs;
            elog_console(m_run, m_run.elog);
        }
    }
    return 0;
}

// Acknowledges the block that tel describes. The receive state is cleared first, so whatever is
// still needed from recv_buf, a following block included, must be taken before the call. For kind
// 7, scale 3 and block 12 the fields after the name are "K03", "ACK 12" and "BLK ". The return
// value is 0 even if sending fails; the outcome is in tel.
int TcpTelegrams::TCPRecvQuit(TelMsg& msg) {
    Tel& tel = m_run.tel;
    TcpMsg& m = msg.TCPMSG;
    resetReceiveState(m);
    resetSendState(m);
    const char letter = ackLetterOf(msg.msg_kind);
    if (letter == '\0') {
        tel._E_level = 6;
        tel._Q_Nummer = kTelegramKindError;
        return 0;
    }
    const std::string table = padTo(tel.tableName, 6);
    const int scale = table == "PROG  " ? 0 : static_cast<int>(tel.scaleNumber);
    appendField(m, table);
    appendField(m, strf("%c%02d", letter, scale));
    appendField(m, strf("ACK %ld", static_cast<long>(tel.ulTCP_Blknr)));
    appendField(m, "BLK ");
    log_dbg(m_run, 3, "TCPRecvQuit   : Name=%6.6s Command=%c Scale=%d \n", table.c_str(), letter, scale);
    dump("TCPRecvQuit: %.60s\n", std::span<const std::uint8_t>(m.send_buf.data(), m.s_widx));
    if (m_run.trace.traceMode == 2 || m_run.trace.traceMode == 3) tcp_trace(m.send_buf, m.s_widx, 0);
    sendBuffer(m);
    resetSendState(m);
    return 0;
}

// Narrows the selection to symbols that occur in P_Feld, read up to its first zero byte. It only
// clears: an entry not selected before stays so even if named. Row n of the attributes must
// describe entry n, as its key flag is used here.
int TcpTelegrams::TCPSelectFields(const QtrFile& file, tables::TBF& tbf) {
    const std::string_view parameters(file.P_Feld.data(), std::min(file.P_Feld.size(), file.P_Feld.find('\0')));
    const std::size_t count = std::min<std::size_t>(tbf.TBF_anz, tbf.entries.size());
    const Tel& tel = m_run.tel;
    for (std::size_t n = 0; n < count; ++n) {
        tables::TbfEntry& e = tbf.entries[n];
        // The key fields go with every record, named or not: a record sent
        // without its key would reach the scale under the key's minimum and
        // overwrite the record there.
        const bool key = e.key != 0 || (n < tel._Q_Feldanz && tel.attributes[n].key);
        if (!key && parameters.find(std::string_view(e.symbol.data(), e.symbol.size())) == std::string_view::npos)
            e.selection = 0;
    }
    return 0;
}

// A port that is not open is no error. A failed socket close is remembered and returned, but
// endehdlc still runs so that the rest of the port closes.
Status TcpTelegrams::TCPExit() {
    if (!m_port.isOpen()) {
        log_dbg(m_run, 9, "TCPExit: schnittstelle=%d \n", 0);
        return RET_OK;
    }
    Status status = RET_OK;
    const std::uint16_t line = m_run.conf._modart;
    if (line == 2 || line == 3 || line == 4) {
        if (m_port.shutdownSocket() != 0) {
            log_dbg(m_run, 8, "TCPExit: closesocket failed: %d\n", platform::lastSystemError());
            status = kSocketCloseError;
        }
        log_dbg(m_run, 9, "TCPExit: socket %ld closed \n", 0L);
    }
    // Whatever else the port holds (a COM device) closes too.
    m_port.endehdlc();
    m_port.os_msleep(100);
    return status;
}

int TcpTelegrams::TCPCtrl() {
    log_dbg(m_run, 9, "qttrtcp: start of TCPCtrl\n");
    return 0;
}

// Writes one entry to the trace file: date and time, then the raw bytes from start up to but not
// including end, both offsets into data. end is cut to the data, and an empty range writes nothing
// and returns RET_OK. The callers here ignore the status, so a failed trace does not change a
// telegram's result.
Status TcpTelegrams::tcp_trace(std::span<const std::uint8_t> data, std::size_t end, std::size_t start) {
    platform::File& file = m_run.trace.trace;
    if (!file.isOpen()) return kTraceWriteError;
    end = std::min(end, data.size());
    if (start >= end) return RET_OK;
    const OvrixTime t = ovrixNow();
    const std::string prefix = strf("%2.2hu.%2.2hu.%2.2hu %2.2hu:%2.2hu:%2.2hu | ", static_cast<unsigned short>(t.day),
                                    static_cast<unsigned short>(t.month), static_cast<unsigned short>(t.year % 100),
                                    static_cast<unsigned short>(t.hour), static_cast<unsigned short>(t.minute),
                                    static_cast<unsigned short>(t.second));
    if (!file.write(prefix) || !file.write(data.subspan(start, end - start)) || !file.write(std::string_view("\n")))
        return kTraceWriteError;
    return RET_OK;
}

}  // namespace ovrix::link
