#pragma once
// A layout as the dictionary compiles it at load: its head, its packed
// bytes, the field descriptors in line order with the groups unrolled, and
// the line lengths the codec checks a line against. Private to the records
// library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "records/record_dict.h"

namespace records::detail {

struct SubLayoutList;

// What the line codec does with a field, by its kind.
enum class FieldOp : std::uint8_t {
    Byte,        // b
    Word,        // w
    SignedWord,  // i
    Long,        // l
    Hex16,       // z
    Hex32,       // v
    Double,      // d
    Nibble,      // f
    Code,        // A
    CodeWord,    // W
    Character,   // B: one character in a line, the characters raw into a record
    SmallHex,    // y: lower-case hexadecimal in a line, the characters raw into a record
    Text,        // c and unknown kinds
};

// A field descriptor as the codec uses it, decided once at load.
struct FieldCode {
    FieldOp op = FieldOp::Text;
    char conversion = 0;
    bool variable = false;
    // Conversion r or R: the line shows the number as digits and a sign, and
    // the codec reads it straight from the line.
    bool numeric = false;
    bool ruleR = false;  // conversion R
    std::uint16_t width = 0;
    std::int32_t defaultValue = 0;
    std::int32_t maximum = 0;
    // The values CheckFieldRange accepts, which always form one range.
    std::int64_t low = 0;
    std::int64_t high = 0;

    bool accepts(std::int64_t v) const { return v >= low && v <= high; }
    // The value, or the default for a value out of range.
    std::int32_t checked(std::int32_t v) const { return accepts(v) ? v : defaultValue; }
};

FieldCode fieldCodeOf(const FieldDesc& f);

struct CompiledLayout {
    LayoutHead head;
    std::span<const std::uint8_t> bytes;
    std::vector<FieldDesc> fields;
    std::vector<FieldCode> codes;  // one per field
    // 16 + the widths of every field but a variable-width one.
    std::size_t fixedLength = 16;
    // With a variable-width (last) field: fixedLength + its width.
    std::size_t variableEnd = 0;
    bool hasVariable = false;
    // In a sub-layout list: the list and this sub-layout's place in it.
    const SubLayoutList* list = nullptr;
    std::size_t place = 0;
};

// The sub-layouts of one list in ascending type; the list's own layout is
// the first (type 0).
struct SubLayoutList {
    std::vector<const CompiledLayout*> layouts;
    std::array<std::int16_t, 256> placeOfType{};  // -1 where the list has no such type
};

}  // namespace records::detail
