#pragma once
// Writes table files from a short description, so that test fixtures are
// made, not hand-edited hex:
//
//   GenTable t{.kind = HeaderKind::HE922, .name = "WARE",
//              .fields = {{"ARTN", INTEGER, 6}, {"NAME", STRING, 20}},
//              .records = {{{12, "Apple"}}, {{13, "Pear"}}}};
//   writeTable(path, t);
//
// Values go by field position: a number for integer, date and bit fields,
// text for STRING/VARSTR, bytes for VARDATA/VARSTRUCT; missing values are
// empty. The common header part is filled with fixed, recognisable values.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "tables/int64_pair.h"
#include "tables/table_format.h"

namespace tables_testing {

struct GenField {
    std::string symbol;
    tables::AttrType type = tables::STRING;
    std::int16_t length = 0;
    bool optional = true;
    bool key = false;
    bool slot = false;
    tables::int64_pair min{};  // stored by HE93 only
    tables::int64_pair max{};
};

using Bytes = std::vector<std::uint8_t>;
using GenValue = std::variant<std::int64_t, std::string, Bytes>;

struct GenRecord {
    GenRecord() = default;
    GenRecord(std::vector<GenValue> v, bool shortLast = false) : values(std::move(v)), shortLast(shortLast) {}
    std::vector<GenValue> values;
    // The last field stored with just the bytes in use, as the conversion
    // writes received records.
    bool shortLast = false;
};

struct GenTable {
    tables::HeaderKind kind = tables::HeaderKind::HE922;
    std::string name = "WARE  ";  // offset 2, zero-filled to 14
    std::string parameter;        // offset 176 (table symbol first), blank-filled to 80
    std::uint16_t scaleVersion = 7;
    std::uint16_t scaleRevision = 20;
    std::string ident = "QTPROG01";  // offset 24, 11 characters
    std::uint16_t writerVersion = 9;
    std::uint16_t writerRevision = 62;
    std::uint16_t scaleNumber = 1;
    std::vector<GenField> fields;
    std::vector<GenRecord> records;
    // Overrides for damaged files; by default computed.
    std::optional<std::uint32_t> recordCount;
    std::optional<std::uint16_t> recordLength;
    std::optional<std::uint16_t> fieldListLength;
};

// A table of the kind, fields and records, every other member as its
// default has it.
GenTable makeTable(tables::HeaderKind kind, std::vector<GenField> fields, std::vector<GenRecord> records = {});

tables::tbl_field descriptorOf(const GenField& f);
Bytes headerBytes(const GenTable& t);
Bytes recordBytes(const GenTable& t, const GenRecord& r);
Bytes tableBytes(const GenTable& t);
bool writeTable(const std::string& path, const GenTable& t);
bool writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);

// A table file read back whole: its header and the data of each record
// (the length word left off), as far as the header's count and the file
// go. False, with the reason in `error`, for a file that cannot be read or
// holds no table header.
struct TableContent {
    tables::TableHeader header;
    std::vector<Bytes> records;
};
bool readTableFile(const std::string& path, TableContent& out, std::string& error);

// Little-endian readers for checking files in tests.
std::uint16_t u16At(const Bytes& b, std::size_t offset);
std::uint32_t u32At(const Bytes& b, std::size_t offset);

}  // namespace tables_testing

namespace tables {
// Header kinds show by name in test listings.
inline void PrintTo(HeaderKind kind, std::ostream* os) {
    *os << (kind == HeaderKind::HE922 ? "HE922" : kind == HeaderKind::HE93 ? "HE93" : "Old");
}
}  // namespace tables
