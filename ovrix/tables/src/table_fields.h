#pragma once
// Field helpers shared by the value and text halves of the library.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table_handle.h"

namespace tables {

// The symbol's four bytes (cut or zero-filled) as one number: the key of
// the handle's symbol table, nothing else.
inline std::uint32_t symbolKey(std::string_view symbol) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(symbol.data());
    if (symbol.size() >= 4) [[likely]]
        return platform::loadU32le(std::span<const std::uint8_t, 4>(p, 4));
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < symbol.size(); ++i) key |= std::uint32_t{p[i]} << (8 * i);
    return key;
}

inline std::size_t symbolPlace(std::uint32_t key) {
    return (key * 2654435761u) >> (32 - tbl_handle::kSymbolBits);
}

// The slot of the first field with the symbol's four bytes; 105 when there
// is none or, with needOptional, when it lacks the optional flag. Every
// access by symbol comes here. The const operations only read through the
// slot.
inline const FieldSlot* findField(const tbl_handle* h, std::string_view symbol, bool needOptional) {
    const std::uint32_t key = symbolKey(symbol);
    const FieldSlot* slot = nullptr;
    for (std::size_t i = symbolPlace(key);; i = (i + 1) % h->symbols.size()) {
        const tbl_handle::SymbolPlace& place = h->symbols[i];
        if (place.slot == nullptr || place.key == key) {
            slot = place.slot;
            break;
        }
    }
    if (slot == nullptr || (needOptional && !slot->optional)) [[unlikely]] {
        setError(TBL_E_FIELD);
        return nullptr;
    }
    return slot;
}

// Bytes of the field that the stored record holds: its width, or less for a
// short last field.
std::size_t storedBytes(const tbl_handle* h, const FieldSlot& s);
std::string readText(const tbl_handle* h, const FieldSlot& s, bool trim);
std::vector<std::uint8_t> readVar(const tbl_handle* h, const FieldSlot& s);
std::optional<std::int64_t> integerValue(const FieldValue& value);

}  // namespace tables
