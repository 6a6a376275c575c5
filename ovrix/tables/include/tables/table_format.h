#pragma once
// The bytes of a table file: header kinds, field slots, field descriptors,
// storage widths and the index-file name.
//
// File: header, then the records from the offset equal to the header length.
// All numbers little-endian, except a VARDATA count (big-endian) and 64-bit
// values (int64_pair: high word, low word, each little-endian).
//
// Common header part (all kinds):
//   0    u16  header length: 1146 (old), 1346 (HE922), 2946 (HE93)
//   2    14   table name, six characters zero-filled
//   16   u16  scale program version        18  u16  scale program revision
//   20   u32  scale program date           24  12   scale program ident
//   36   80   customer text                116 20   special text
//   136  u16  LDBV   138 u16 LDBR   140 u32 IBDT   144 u16 COPG
//   146  10   blanks
//   156  u16  writer version               158 u16  writer revision
//   160  u32  writer file time             164 12   writer program number
//   176  80   parameter text (first four characters: the table symbol)
//   256  u16  FLAG                         258 78   blanks
//   336  u16  scale number                 338 u16  field-list length
//   340  slots
// Kind     slots x size   record length   record count   header length
// HE922    100 x 10       1340 u16        1342 u32       1346
// HE93     100 x 26       2940 u16        2942 u32       2946
// old       80 x 10       1140 u16        1142 u32       1146
//
// Slot HE922: symbol(4) length(i16) type(1) key(1) optional(1) slot(1)
// Slot HE93:  symbol(4) length(i16) min(8) max(8) type(1) key(1) optional(1) slot(1)
// Slot old:   symbol(4) length(i16) flags(u32: type bits 12-15, key 11,
//             optional 10, slot 9)
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tables/int64_pair.h"

namespace tables {

enum AttrType : std::uint8_t {
    STRING = 1,
    VARSTR = 2,
    DATUM = 3,
    GEWICHT = 4,
    GELD = 5,
    INTEGER = 6,
    INTBFDB = 7,
    INTBFEX = 8,
    VARDATA = 9,
    INTBFHX = 10,
    VARSTRUCT = 11,
};

// The type's name as listings show it; empty for an unknown code.
std::string_view attrTypeName(unsigned type);

// In-memory form of a field slot, the same for all header kinds.
struct tbl_field {
    std::array<char, 4> symbol{};
    std::int16_t length = 0;  // declared length
    int64_pair min;
    int64_pair max;
    std::uint8_t type = 0;  // 4 bits
    bool key = false;
    bool optional = false;
    bool slot = false;

    std::string_view symbolText() const { return {symbol.data(), symbol.size()}; }
};

// Four bytes of a symbol as compared: cut or zero-filled.
std::array<char, 4> symbolBytes(std::string_view symbol);

enum class HeaderKind { Old, HE922, HE93 };

struct HeaderLayout {
    HeaderKind kind;
    std::uint16_t length;
    std::size_t slotSize;
    std::size_t slotCount;
    std::size_t recordLengthAt;
    std::size_t countAt;
};

inline constexpr std::size_t kSlotOffset = 340;

inline constexpr HeaderLayout kOldLayout{HeaderKind::Old, 1146, 10, 80, 1140, 1142};
inline constexpr HeaderLayout kHE922Layout{HeaderKind::HE922, 1346, 10, 100, 1340, 1342};
inline constexpr HeaderLayout kHE93Layout{HeaderKind::HE93, 2946, 26, 100, 2940, 2942};

// nullopt for a length that is none of 1146, 1346, 2946.
std::optional<HeaderLayout> layoutFor(std::uint32_t headerLength);
const HeaderLayout& layoutOf(HeaderKind kind);

// Bytes a field takes in a record.
std::size_t storageWidth(const tbl_field& f);

// Fills the length of bit fields declared with 0, and the limits of fields
// whose header stores none.
void applyDefaults(tbl_field& f);

// One slot of the layout's form; `out` must hold layout.slotSize bytes.
tbl_field decodeSlot(const HeaderLayout& layout, std::span<const std::uint8_t> slot);
void encodeSlot(const HeaderLayout& layout, const tbl_field& f, std::span<std::uint8_t> out);

// What the library interprets of a header.
struct TableHeader {
    HeaderLayout layout = kHE922Layout;
    std::uint16_t scaleVersion = 0;
    std::uint16_t scaleRevision = 0;
    std::array<char, 12> ident{};  // twelfth byte forced to zero
    std::uint16_t writerVersion = 0;
    std::uint16_t writerRevision = 0;
    std::array<char, 4> tableSymbol{};
    std::uint16_t scaleNumber = 0;
    std::uint16_t fieldListLength = 0;
    std::uint16_t recordLength = 0;
    std::uint32_t recordCount = 0;
    std::vector<tbl_field> fields;  // defaults applied
};

enum class HeaderError { None, Read, NotATable };

// Decodes a whole header (exactly the bytes of its header length). A short
// buffer is Read; an unknown length, more fields than slots or a record count
// of 2^31 or more is NotATable.
std::optional<TableHeader> parseHeader(std::span<const std::uint8_t> bytes, HeaderError& error);

// Name of the index file that accompanies a table file.
std::string indexFileName(std::string_view tableFile);

}  // namespace tables
