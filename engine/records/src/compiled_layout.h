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

struct CompiledLayout {
    LayoutHead head;
    std::span<const std::uint8_t> bytes;
    std::vector<FieldDesc> fields;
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
