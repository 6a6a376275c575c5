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
// the handle's slot cache, nothing else.
inline std::uint32_t symbolKey(std::string_view symbol) {
    std::uint32_t key = 0;
    std::memcpy(&key, symbol.size() >= 4 ? symbol.data() : symbolBytes(symbol).data(), 4);
    return key;
}

inline std::size_t slotCacheIndex(std::uint32_t key) {
    return (key * 2654435761u) >> (32 - tbl_handle::kSlotCacheBits);
}

// The slot of the first field with the symbol's four bytes, or null;
// remembers a find in the slot cache.
const FieldSlot* searchField(const tbl_handle* h, std::uint32_t key, std::string_view symbol);

// The slot of the first field with the symbol's four bytes; 105 when there
// is none or, with needOptional, when it lacks the optional flag. Every
// access by symbol comes here, so the slot cache is asked first, in line.
// The const operations only read through the slot.
inline const FieldSlot* findField(const tbl_handle* h, std::string_view symbol, bool needOptional) {
    const std::uint32_t key = symbolKey(symbol);
    const tbl_handle::CachedSlot& cached = h->slotCache[slotCacheIndex(key)];
    const FieldSlot* slot = cached.slot != nullptr && cached.key == key ? cached.slot : searchField(h, key, symbol);
    if (slot == nullptr || (needOptional && !slot->optional)) {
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
void writeText(tbl_handle* h, const FieldSlot& s, std::string_view text, bool fieldsRule);
void writeVar(tbl_handle* h, const FieldSlot& s, std::span<const std::uint8_t> bytes);
std::optional<std::int64_t> integerValue(const FieldValue& value);

}  // namespace tables
