#pragma once
// The table-file library: open a table file, position on its records through
// an index file built as it goes, read and write fields of the current
// record by symbol, write changes back, truncate.
//
// Results are 0 for success and -1 for failure unless a function says
// otherwise; a failure sets the library error variable (tbl_error()), which
// a success does not reset. Single-threaded: the error variable and the
// static symbol texts are shared by all handles.
//
// A changed record, the record count and changed field flags reach the file
// only when the record is written back: before every positioning, before an
// append, and at flush, rebuild and close. Appended records and their count
// wait in a write-behind buffer of the file, written before any handle of
// the file in this process reads, positions or writes otherwise, at flush,
// rebuild, close and truncation, and at a normal exit; a failure to write
// them (111) is reported by the operation that wrote them, and they stay
// for the next try.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "tables/int64_pair.h"
#include "tables/table_format.h"

namespace tables {

enum TblError : int {
    TBL_E_OPEN = 100,    // the table file cannot be opened
    TBL_E_NOMEM = 101,   // no memory
    TBL_E_INDEX = 102,   // the index file cannot be created
    TBL_E_HEADER = 103,  // not a table file: unknown header length, more
                         // fields than slots, a record too long for its
                         // 16-bit length word, or a record count of 2^31
                         // or more
    TBL_E_HANDLE = 104,  // not an open table
    TBL_E_FIELD = 105,   // no such field, or it lacks the optional flag
    TBL_E_ATTR = 106,    // the field's type is not handled by the operation
    TBL_E_TYPE = 107,    // the operation does not serve this type
    TBL_E_LENGTH = 108,  // the operation does not serve this length
    TBL_E_EMPTY = 109,   // the file is empty (bit list)
    TBL_E_READ = 110,    // a read of the data file failed or came up short,
                         // or a record length word is 0 or points past the end
    TBL_E_WRITE = 111,   // a write or truncation of the data or index file failed
};

// The code of the last failure.
int tbl_error();

struct tbl_handle;

// Files, index and navigation.
tbl_handle* tbl_open(const std::string& fileName);
// As tbl_open, but stores the table symbol (header offset 176) for
// tbl_symbol, creates the index file only when asked, and removes it at close
// only when asked.
tbl_handle* tbl_open_ex(const std::string& fileName, bool createIndex, bool removeIndexAtClose);
// Writes back, closes and frees the handle (also when the write-back fails:
// then -1 with 111).
int tbl_close(tbl_handle* h);
int tbl_flush(tbl_handle* h);
int tbl_reindex(tbl_handle* h);
// Cuts a table file back to its header with record count 0 and removes its
// index file; works on the file by name, apart from any handle.
int tbl_truncate(const std::string& fileName);
// Record number from 1; -1 is the first record, -2 the last.
int tbl_goto(tbl_handle* h, std::int32_t recno);
int tbl_skip(tbl_handle* h, std::int32_t step);
int tbl_bof(const tbl_handle* h);
int tbl_eof(const tbl_handle* h);
std::int32_t tbl_count(const tbl_handle* h);
std::int32_t tbl_recno(const tbl_handle* h);
int tbl_append(tbl_handle* h);
int tbl_refresh(tbl_handle* h, bool reload);
// Static texts, overwritten by the next call; nullptr for a bad handle.
const char* tbl_symbol(const tbl_handle* h);
const char* tbl_header_ident(const tbl_handle* h);
std::int32_t tbl_scale_number(const tbl_handle* h);
std::int32_t tbl_scale_version(const tbl_handle* h);
std::int32_t tbl_writer_version(const tbl_handle* h);

// Field lookup and flags.
const tbl_field* tbl_lookup(const tbl_handle* h, std::string_view symbol);
int tbl_has_field(const tbl_handle* h, std::string_view symbol);
int tbl_field_optional(const tbl_handle* h, std::string_view symbol);
int tbl_field_key(const tbl_handle* h, std::string_view symbol);
int tbl_set_optional(tbl_handle* h, std::string_view symbol, int flag);
std::int32_t tbl_field_offset(const tbl_handle* h, std::string_view symbol);

// Metadata. The tbl_opt_ forms serve optional fields only.
int tbl_opt_class(const tbl_handle* h, std::string_view symbol);
int tbl_field_class(const tbl_handle* h, std::string_view symbol);
int tbl_opt_width(const tbl_handle* h, std::string_view symbol);
int tbl_field_width(const tbl_handle* h, std::string_view symbol);
int tbl_opt_kind(const tbl_handle* h, std::string_view symbol, std::int16_t* count = nullptr);
int tbl_field_kind(const tbl_handle* h, std::string_view symbol, std::int16_t* count = nullptr);
int tbl_opt_type(const tbl_handle* h, std::string_view symbol);
std::int32_t tbl_opt_min(const tbl_handle* h, std::string_view symbol);
double tbl_opt_max(const tbl_handle* h, std::string_view symbol);
int tbl_opt_count(const tbl_handle* h);
const char* tbl_opt_symbol(const tbl_handle* h, int n);
int64_pair tbl_double_to_pair(double value);
int tbl_field_room(const tbl_handle* h, std::string_view symbol);

// Values of the current record.
int tbl_get_text(const tbl_handle* h, std::string_view symbol, std::string& out);
int tbl_get_text_raw(const tbl_handle* h, std::string_view symbol, std::string& out);
int tbl_get_short(const tbl_handle* h, std::string_view symbol, std::int16_t& out);
int tbl_get_long(const tbl_handle* h, std::string_view symbol, std::int32_t& out);
int tbl_get_i64(const tbl_handle* h, std::string_view symbol, int64_pair& out);
int tbl_get_vardata(const tbl_handle* h, std::string_view symbol, std::vector<std::uint8_t>& out);

int tbl_put_text(tbl_handle* h, std::string_view symbol, std::string_view text);
int tbl_put_short(tbl_handle* h, std::string_view symbol, std::int16_t value);
int tbl_put_long(tbl_handle* h, std::string_view symbol, std::int32_t value);
int tbl_put_i64(tbl_handle* h, std::string_view symbol, std::int32_t high, std::uint32_t low);
int tbl_put_vardata(tbl_handle* h, std::string_view symbol, std::span<const std::uint8_t> bytes);

// Many fields in one call. A destination or value whose form does not fit
// the field gives 107 (108 when only the width is wrong); the call stops at
// the first failing pair, the pairs before it stay done.
using FieldTarget = std::variant<std::string*, std::int16_t*, std::int32_t*, int64_pair*, std::vector<std::uint8_t>*>;
struct FieldGet {
    std::string_view symbol;
    FieldTarget target;
};
using FieldValue =
    std::variant<std::string_view, std::int16_t, std::int32_t, int64_pair, std::span<const std::uint8_t>>;
struct FieldPut {
    std::string_view symbol;
    FieldValue value;
};
int tbl_get_fields(const tbl_handle* h, std::span<const FieldGet> fields);
int tbl_put_fields(tbl_handle* h, std::span<const FieldPut> fields);

// Ranges, formatting and listings. Texts never exceed bufferSize - 1
// characters (the room of a C buffer with its terminator): a longer listing
// is cut.
int tbl_check_range(const tbl_handle* h, std::string_view symbol, const FieldValue& value);
std::optional<std::string> tbl_format_value(const tbl_handle* h, std::string_view symbol, std::size_t bufferSize,
                                            const FieldValue& value);
std::optional<std::string> tbl_field_describe(const tbl_field* field, std::size_t bufferSize);
std::optional<std::string> tbl_field_list(const tbl_handle* h, std::size_t bufferSize);
// Bits of a WARE table file into `text` (no terminator added); the result is
// 0 or the code 100, 109, 110, or 111 when records that a handle appended to
// the file cannot be written first.
int tbl_bit_list(const std::string& fileName, std::int32_t& count, std::span<char> text);

}  // namespace tables
