/*
 * Reads little-endian numbers and field slots out of a table-file header held as raw bytes. The
 * header's first word selects the layout, which slotCount and readSlot then need to find the
 * slots.
 */
#include "header_slots.h"

#include <algorithm>
#include <array>

namespace ovrix::convert {

std::uint16_t le16At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // A read that would pass the end gives 0, so le32At on a span with two bytes left returns just
    // the low word.
    if (offset + 2 > bytes.size()) return 0;
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::uint32_t le32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return le16At(bytes, offset) | static_cast<std::uint32_t>(le16At(bytes, offset + 2)) << 16;
}

std::optional<tables::HeaderLayout> convertedLayout(std::span<const std::uint8_t> header) {
    const std::uint16_t length = le16At(header, 0);
    if (length == tables::kHE93Layout.length) return tables::kHE93Layout;
    if (length == tables::kHE922Layout.length) return tables::kHE922Layout;
    return std::nullopt;
}

std::size_t slotCount(const tables::HeaderLayout& layout, std::span<const std::uint8_t> header) {
    // Offset 338 holds the list's length in bytes; 52 bytes of 26-byte slots give 2. The count is
    // not checked against the header's size or kMaxFields.
    return le16At(header, 338) / layout.slotSize;
}

tables::tbl_field readSlot(const tables::HeaderLayout& layout, std::span<const std::uint8_t> header, std::size_t k) {
    std::array<std::uint8_t, 26> slot{};
    const std::size_t at = tables::kSlotOffset + k * layout.slotSize;
    // A slot partly or wholly behind the header's end is filled up with zeros.
    if (at < header.size())
        std::copy_n(header.begin() + static_cast<std::ptrdiff_t>(at), std::min(layout.slotSize, header.size() - at),
                    slot.begin());
    tables::tbl_field f = tables::decodeSlot(layout, std::span(slot).first(layout.slotSize));
    // The type is taken from the raw byte four before the slot's end, replacing what decodeSlot
    // put there.
    f.type = slot[layout.slotSize - 4];
    return f;
}

}  // namespace ovrix::convert
