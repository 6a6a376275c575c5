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

inline std::size_t symbolPlace(std::uint32_t key) { return (key * 2654435761u) >> (32 - tbl_handle::kSymbolBits); }

// The slot of the symbol's key found past its first place, where a field
// whose key shares the place with another's was put; null when there is
// none.
const FieldSlot* probeFurther(const tbl_handle* h, std::uint32_t key, std::size_t first);

// The slot of the first field with the symbol's four bytes; 105 when there
// is none or, with needOptional, when it lacks the optional flag. Every
// access by symbol comes here. The first place of the key, where nearly
// every field is found, is looked at in line. The const operations only
// read through the slot.
inline const FieldSlot* findField(const tbl_handle* h, std::string_view symbol, bool needOptional) {
    const std::uint32_t key = symbolKey(symbol);
    const std::size_t first = symbolPlace(key);
    const tbl_handle::SymbolPlace& place = h->symbols[first];
    // A free place has no slot, whatever its key.
    const FieldSlot* slot = place.key == key || place.slot == nullptr ? place.slot : probeFurther(h, key, first);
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
