#pragma once
// PCwrite: the records of a received block appended to the table file of a
// fetch.
//
// Binary block (HDLC link, link kind 2): n records back to back, n = data
// length / binary record length (1 when the data is not longer than one
// record); each record holds the fields of the scale field list in order at
// their telegram widths, numbers in the scale's byte order, one pad byte
// behind every text-kind field of odd declared length. A single record may
// be cut short; a field is taken as far as the data reaches.
//
// Text form (every other link kind): the received text of the telegram
// transport, one record per block of ESC-ended fields ("SYMBvalue" ESC), in
// any order, each block closed by a "BLK " field. A block holding none of
// the transfer field list's symbols is a dummy frame and writes no record.
//
// Table-file record (written in one piece from one fixed buffer):
//   0  u16  record length, counting itself
//   2  ...  the fields of the scale field list at their telegram widths, in
//           the file form: numbers little-endian (8 bytes: int64_pair),
//           texts zero-filled, VARDATA as the scale's length word and bytes,
//           VARSTRUCT as length, sub-type and elements little-endian.
// With the TCO flag 0 every record has the header's full length; with 1 a
// binary record ends behind its last text field's bytes and a zero byte.
//
// Results go to the telegram state: the level is returned, the status of a
// failure is in `_Q_Nummer`, the record counter `arec` counts the records
// written. A failure while appending closes the table file.
#include <cstdint>
#include <span>

#include "ovrix_run/run.h"
#include "platform/file.h"
#include "tables/field_list.h"

namespace ovrix::convert {

// Buffer and block states of the transport's receive side.
inline constexpr std::uint16_t TCP_BUF_EMPTY = 0;
inline constexpr std::uint16_t TCP_BUF_DATMI = 1;  // data incomplete: read more first
inline constexpr std::uint16_t TCP_BUF_OVERF = 2;
inline constexpr std::uint16_t TCP_BUF_COMPL = 3;  // a block is complete

// The received text of a TCP or FTP fetch as the telegram transport keeps it
// in its message record: the receive buffer cut into ESC-ended fields
// (field_table), the fields of the current block (recsidx..receidx), the
// last field read (deidx), and the transport's walk from block to block. The
// transport implements it; the conversion only walks it.
class ReceivedText {
public:
    virtual ~ReceivedText() = default;

    virtual std::span<const std::uint8_t> recv_buf() const = 0;
    // pwesc: the position of the ESC that closes received field `index`.
    virtual std::uint16_t pwesc(std::uint16_t index) const = 0;
    // Whether received field `index` is a "BLK " field (TCPCheckBLK gives 0).
    virtual bool isBlk(std::uint16_t index) const = 0;

    // The receive buffer's read and write positions (r_ridx, r_widx), the
    // last field of the current block (receidx) and of the last read
    // (deidx), and the states of the buffer and the telegram (r_bstat,
    // r_tstat).
    virtual std::uint16_t r_ridx() const = 0;
    virtual void set_r_ridx(std::uint16_t value) = 0;
    virtual std::uint16_t r_widx() const = 0;
    virtual std::uint16_t receidx() const = 0;
    virtual std::uint16_t deidx() const = 0;
    virtual std::uint16_t r_bstat() const = 0;
    virtual void set_r_bstat(std::uint16_t value) = 0;
    virtual void set_r_tstat(std::uint16_t value) = 0;

    // TCPReadData: looks every entry of the scale field list (0 ..
    // _Q_Feldanz - 1) up by its symbol among the fields of the current block
    // and sets used, offset (start of the value in recv_buf), width (length
    // of the value text) and index (its closing ESC). Returns the level and
    // leaves the status in the telegram state: 0, or 1 with 25100 when no
    // entry was found.
    virtual std::uint16_t TCPReadData(tables::TBF& tbf) = 0;
    // TCPReadBlock: makes the next block of the received text the current one.
    virtual void TCPReadBlock() = 0;
    // edv_re_quit: acknowledges the received block to the scale.
    virtual void edv_re_quit() = 0;
};

// What PCwrite reads of the telegram work record.
struct ReceivedData {
    // HDLC: the block data behind the 6-byte block header.
    std::span<const std::uint8_t> block;
    // Every other link kind: the received text.
    ReceivedText* text = nullptr;
};

// PCwrite: converts the received data into records at the table file's
// current position. `recordLength` is the header's record length (data
// bytes, without the length word); the binary record length and the data
// length come from the telegram state. `fileListFlag` 1 (binary form only)
// places each field where its TBF entry says; `headerVersion` (200 or 250)
// picks the "ECO1" layout. Level 0, 3 or 4.
std::uint16_t PCwrite(Run& run, platform::File& table, std::uint16_t recordLength, const ReceivedData& msg,
                      const tables::TBF& tbf, std::uint8_t fileListFlag, std::uint16_t headerVersion);

}  // namespace ovrix::convert
