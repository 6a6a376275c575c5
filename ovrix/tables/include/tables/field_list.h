#pragma once
// The field lists of a table transfer and the telegram width of a field.
//
// A table travels as records in three forms: the table-file record, the
// binary block form of the HDLC link and the ESC text form of the TCP and
// FTP links. The scale announces its own field list (the attribute rows of
// the transfer's telegram state, up to kMaxFields rows of the HE93 slot
// form); the transfer field list TBF tells, per field of the scale, where
// that field lives in the table file. The two lists need not agree: the file
// may be older or newer than the scale's program.
//
// Telegram width (the width of a field in a block, and in a table file that
// the conversion writes):
//   STRING, VARSTR, VARDATA, VARSTRUCT   declared length (bytes)
//   DATUM                                4
//   GELD, INTEGER, INTBFDB, INTBFHX      by digits: below 5 -> 2, 5..9 -> 4, 10 up -> 8
//   INTBFEX                              2
//   GEWICHT, codes outside 1..11         not accepted (25099)
// In the binary block form a text-kind field of odd declared length is
// followed by one pad byte.
#include <array>
#include <cstdint>
#include <string_view>

#include "tables/table_format.h"

namespace tables {

inline constexpr std::size_t kMaxFields = 100;
// The one record buffer of a conversion: a record's length word and data.
inline constexpr std::size_t kRecordBufferSize = 1896;

// Status numbers of the conversion that the value forms already report.
inline constexpr std::uint16_t EDV_ATRTYP = 25099;       // attribute type not accepted
inline constexpr std::uint16_t kVarTypeRefused = 25102;  // VARSTRUCT sub-type above 5

// STRING, VARSTR, VARDATA, VARSTRUCT.
bool isTextKind(unsigned type);
// Width of a number of this many decimal digits: 2, 4 or 8 bytes.
std::uint16_t widthByDigits(std::int16_t digits);
// The telegram width of a field; 0 when the type is not accepted.
std::uint16_t telegramWidth(unsigned type, std::int16_t declared);
bool typeAccepted(unsigned type);
// Whether a declared length is one the type can hold: never negative, no
// more bytes than a record holds, and for the numbers that count digits
// no more digits than 64 bits take.
bool lengthAccepted(unsigned type, std::int16_t declared);

// One entry of the transfer field list. After the TCP transport looked the
// fields of a received block up, `used`, `index`, `offset` and `width` say
// where the value stands in the receive buffer instead.
struct TbfEntry {
    std::uint8_t used = 0;         // the entry names a field of the table file
    std::int16_t index = 0;        // position in the file header's field list
    std::array<char, 4> symbol{};  // renamed to the scale program's generation
    std::uint16_t offset = 0;      // byte position in the record data
    std::uint16_t width = 0;       // width in the table file's record
    std::int16_t key = 0;
    std::int16_t selection = 0;  // 0: the field is not sent
    std::int16_t type = 0;
};

// TBF: the transfer field list, one per transfer, owned by the caller.
struct TBF {
    std::uint16_t TBF_anz = 0;
    std::array<TbfEntry, kMaxFields> entries{};
};

// One entry of the key-range table of R sends; a first symbol byte of 0 or
// above 127 marks it empty.
struct KeyRange {
    std::array<char, 4> symbol{};
    std::int32_t lower = 0;
    std::int32_t upper = 0;
};
inline constexpr std::size_t kKeyRanges = 5;

// symbol_rename: the symbol a header field has on the scale's side. Only a
// type S scale renames, and only in the tables of the rename table: an old
// symbol becomes the new one for a scale version of 250 or more, a new one
// becomes the old one below 250. Every other symbol stays.
std::array<char, 4> symbol_rename(std::array<char, 4> headerSymbol, std::string_view tableName, char scaleType,
                                  std::uint16_t scaleVersion);

}  // namespace tables
