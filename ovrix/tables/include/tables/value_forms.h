#pragma once
// Value forms of the record conversion: escaped text, structured values
// (VARSTRUCT) in the binary and the text form, and the "ECO1" code.
//
// Escaped text (ESC text form of the TCP and FTP links): every byte below 32
// and '@' goes as '@' and two upper-case hexadecimal digits; every other byte
// as it is. So an escaped text never holds the bytes 0 or ESC. Unescaping
// reads '@' and the two characters behind it as a number in base 16 by the
// C library's unsigned conversion (blanks, a sign and "0x" count as it
// counts them; a malformed escape gives what that conversion makes of it).
//
// The VARSTRUCT value (varall), in the PC's byte order in a record:
//   0  u16  length: the bytes behind it (sub-type and elements)
//   2  u16  varTyp: 0 bytes, 1 and 5 16-bit, 2 and 4 32-bit, 3 64-bit numbers
//   4  ...  elements
// Element limits by form and sub-type 0..5:
//   binary, type S scale   rest, 252, 126,  63,  10,   3
//   binary, other scales   rest, 948, 474, 237, 474, 948
//   text                    504, 252, 126,  63,  10,   3
// A sub-type above 5 is refused (25102, level 4).
//
// "ECO1" (a VARSTR of a type S scale), 13 characters when it begins with '0':
//   old layout (scale version below 250, header version 200)  '0' A(4) B(6) C(2)
//   new layout (scale version 250 on, header version 250)     '0' C(2) A(4) B(6)
//
// None of these converters writes past the destination it is given or reads
// past its source; a text is cut there, a structured value ends with its
// last whole element.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tables {

// Direction of a conversion: out to the scale (record to block or text), or
// in from it.
enum Direction : int {
    kToScale = 1,
    QT2HOST = 2,
};

// Receives the converters' debug lines (the program hands its trace print
// in); may be empty.
using TraceLine = std::function<void(const std::string&)>;

// vardata_conv: kToScale escapes `src` into `dst`, QT2HOST unescapes; each
// stops before a character or escape that would pass dst's end. `written`
// gets the bytes written. Always 0.
std::uint16_t vardata_conv(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint16_t& written,
                           Direction direction);

// qtr_lsvvst, kToScale: the varall value of a record field (`src`, the whole
// field) as escaped text, sub-type and numbers put into the scale's byte
// order first; `srcLength` is the value's length word. QT2HOST: the escaped
// text `src` (srcLength characters) into a varall value in `dst` (the field).
// Level 0, or 4 with `status` 25102.
std::uint16_t qtr_lsvvst(std::span<const std::uint8_t> src, std::uint16_t srcLength, std::span<std::uint8_t> dst,
                         std::uint16_t& written, Direction direction, std::uint8_t inmo, std::uint16_t& status,
                         const TraceLine& trace = {});

// array_conv: a varall value of `fieldLength` bytes between a record (PC
// order) and a binary block (scale order); kToScale reads the record. A
// length word of 0 converts nothing. Level 0, or 4 with `status` 25102 (then
// the destination is left as it was).
std::uint16_t array_conv(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst, std::uint16_t fieldLength,
                         Direction direction, std::uint8_t inmo, char scaleType, std::uint16_t& status);

// num_conv: the "ECO1" code between a table file of `headerVersion` (200 or
// 250) and a scale of `scaleVersion`. QT2HOST: the received value (`length`
// characters of `src`) into the record field `dst`, whose first 13 bytes are
// cleared first; a length of 0 does nothing. kToScale: the record's value
// (`length` characters of `src`) into the telegram at `dst`. A value that
// does not begin with '0', or is shorter than the 13 characters of a code,
// or comes from the same generation, passes unchanged. `written` gets the
// bytes written. Always 0.
std::uint16_t num_conv(std::uint16_t headerVersion, std::uint16_t scaleVersion, std::span<const std::uint8_t> src,
                       std::span<std::uint8_t> dst, std::uint16_t length, Direction direction, std::uint16_t& written);

}  // namespace tables
