#pragma once
// Reading the field slots of a table-file header as the conversion sees
// them: the attribute type as the whole byte the slot holds (a type the
// conversion does not know must stay unknown, not fold into a known one).
#include <cstdint>
#include <optional>
#include <span>

#include "tables/table_format.h"

namespace ovrix::convert {

std::uint16_t le16At(std::span<const std::uint8_t> bytes, std::size_t offset);
std::uint32_t le32At(std::span<const std::uint8_t> bytes, std::size_t offset);

// The layout of a header by its length word; none for other lengths and for
// the old header, which the conversion does not write.
std::optional<tables::HeaderLayout> convertedLayout(std::span<const std::uint8_t> header);

// The number of slots the header's field-list length covers (not bounded).
std::size_t slotCount(const tables::HeaderLayout& layout, std::span<const std::uint8_t> header);

// Slot k of the header; the bytes past the header's end read as zeros.
tables::tbl_field readSlot(const tables::HeaderLayout& layout, std::span<const std::uint8_t> header, std::size_t k);

}  // namespace ovrix::convert
