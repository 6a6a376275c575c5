#pragma once
// Field helpers shared by the value and text halves of the library.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table_handle.h"

namespace tables {

// A field of the current record: its descriptor and where its value lies.
struct FieldSlot {
    tbl_field* field;
    std::uint8_t* data;   // record buffer + 2 + offset
    std::size_t offset;   // storage offset in the record data
    std::size_t width;    // storage width
    bool last;            // the record's last field
};

// First descriptor with the symbol's four bytes; 105 when there is none or,
// with needOptional, when it lacks the optional flag.
std::optional<FieldSlot> findField(const tbl_handle* h, std::string_view symbol, bool needOptional);

// Bytes of the field that the stored record holds: its width, or less for a
// short last field.
std::size_t storedBytes(const tbl_handle* h, const FieldSlot& s);
std::string readText(const tbl_handle* h, const FieldSlot& s, bool trim);
std::vector<std::uint8_t> readVar(const tbl_handle* h, const FieldSlot& s);
void writeText(tbl_handle* h, const FieldSlot& s, std::string_view text, bool fieldsRule);
void writeVar(tbl_handle* h, const FieldSlot& s, std::span<const std::uint8_t> bytes);
std::optional<std::int64_t> integerValue(const FieldValue& value);

}  // namespace tables
