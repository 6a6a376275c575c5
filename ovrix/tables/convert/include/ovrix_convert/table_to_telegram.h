#pragma once
// PCread: the next record or records of an open table file converted into
// the data of the next block of a send.
//
// Table-file record (what is read): u16 length word counting itself (none
// in a file whose header version is below 100: those records have the
// header's record length), then the fields at their telegram widths, in the
// file form of the field lists (numbers little-endian, 8 bytes as
// int64_pair; texts zero-filled; VARDATA with the scale's length word).
//
// Binary block (HDLC link, link kind 2; and the parameter records of mode 5
// on every link kind):
//   n records back to back, each holding the fields of the scale field list
//   in order at their telegram widths; numbers in the scale's byte order,
//   texts copied, VARSTRUCT through array_conv; one zero pad byte behind
//   every text-kind field of odd declared length (not in mode 5); a field
//   that is not optional stays zero. A single record ends after the bytes
//   its last text field takes; its data length leaves out the zero bytes at
//   its end for the letter 'S' (and 'R' in mode 4). Several records (mode 4,
//   BLCK above the header's record length) keep their full length so that
//   the scale finds them at multiples of it.
//
// ESC text (every other link kind, one record per call), in the send buffer:
//   table name (6 characters) ESC, letter and scale number "%02d" ESC, then
//   per sent field its 4-character symbol, the value text, ESC:
//     STRING, VARSTR   escaped text up to the first zero byte
//     VARDATA          escaped content; an empty value is an ESC alone
//     VARSTRUCT        qtr_lsvvst of the value
//     "ECO1"           num_conv of the code, not escaped (type S scale)
//     numbers          "%hd" / "%ld" / i64_format; INTBFHX "%hu" / "%lu"
//   A key field that the file lacks is sent with its minimum. The closing
//   fields of the block are the transport's.
//
// Mode 4 copies every record read into the status file of the send (when it
// is open) as its status record: u16 length word + 8, u32 status 0, u32
// level 0, the record's data; the file is set back to the first status
// record of the block, where the send writes the scale's answers.
//
// PCread keeps nothing between calls: the table file's position carries the
// progress. Results go to the telegram state: the level is returned and the
// status of the most severe error met is in `_Q_Nummer`.
#include <array>
#include <cstdint>
#include <span>

#include "ovrix_run/run.h"
#include "platform/file.h"
#include "tables/field_list.h"

namespace ovrix::convert {

// Room of the block data behind the 6-byte block header, and of the send
// buffer of the TCP view.
inline constexpr std::size_t kBlockData = 1894;
inline constexpr std::size_t kSendBuffer = 6000;

// Modes of PCread.
inline constexpr int kReadParameterPass = 3;     // parameter files, and the FTP transport's records
inline constexpr int kReadSend = 4;              // the records of a send
inline constexpr int kReadParameterRecords = 5;  // the key marks and ranges of an 'R' command

// Status numbers PCread leaves besides those of the field lists.
inline constexpr Status kSendTextFull = 25220;

// The send half of the TCP view of a telegram work record.
struct SendText {
    std::span<std::uint8_t> send_buf;
    std::uint16_t& s_widx;
    char& s_AktIdent;
    std::array<char, 6>& s_D_Name;
};

// What PCread fills of the telegram work record.
struct SendData {
    // The block data (binary form).
    std::span<std::uint8_t> block;
    // The send buffer (text form: modes 3 and 4 on links other than HDLC).
    SendText* text = nullptr;
};

// PCread: `recordLength` is the header's record length (data bytes),
// `headerVersion` 200, 250 or 0; `fileListFlag` 1 (binary form) takes each
// value from where its TBF entry says instead of in the scale's order.
// `filterMode` is QTF_FILTER in the send loop, 1 elsewhere. Levels:
//   0  the block is ready to send
//   2  a record was left out by the key filter (the block is not sent)
//   3  end of the file (25149), a read error (25149), a length word above
//      1896 or below 2 (25101), a VARDATA length word above its field (25103)
//   4  an attribute type not accepted (25099), a varTyp above 5 (25102),
//      the send text full (25220)
// End of the file and read errors close the table file.
std::uint16_t PCread(Run& run, platform::File& table, std::uint16_t recordLength, const SendData& msg,
                     const tables::TBF& tbf, std::uint8_t fileListFlag, std::uint16_t headerVersion, int mode,
                     int filterMode);

}  // namespace ovrix::convert
