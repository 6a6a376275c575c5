// A table file as the scale serves it: the header's field list as attribute
// fields, each record as the data fields of one block.
#include <cstdio>

#include "ovrixsim/ovrixsim.h"
#include "platform/bytes.h"
#include "platform/file.h"
#include "tables/int64_pair.h"
#include "tables/table_format.h"
#include "tables_testing/table_gen.h"

namespace ovrixsim {
namespace {

// Escaped text: bytes below 32 and '@' as '@' and two hexadecimal digits,
// so a value never holds NUL or ESC.
std::string escaped(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (std::uint8_t b : bytes) {
        if (b < 32 || b == '@') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "@%02X", b);
            out += hex;
        } else {
            out += static_cast<char>(b);
        }
    }
    return out;
}

std::string attributeField(const tables::tbl_field& f) {
    return std::string(f.symbolText()) + "=" + std::to_string(f.length) + ";" + tables::i64_format(f.min) + ";" +
           tables::i64_format(f.max) + ";" + std::to_string(f.type) + ";" + (f.key ? "1" : "0") + ";" +
           (f.optional ? "1" : "0");
}

// The value text of one field of a record, read from its bytes in the file.
bool valueText(const tables::tbl_field& f, std::span<const std::uint8_t> v, std::string& out) {
    platform::ByteReader r(v);
    switch (f.type) {
        case tables::STRING:
        case tables::VARSTR: {
            std::size_t n = 0;
            while (n < v.size() && v[n] != 0) ++n;
            out = escaped(v.first(n));
            return true;
        }
        case tables::VARDATA: {
            // The content length is in the scale's byte order: big-endian,
            // as the program's default byte-order setting (INMO 1) reads it.
            const std::uint16_t count = r.u16be();
            if (!r.ok()) return false;
            const std::size_t n = std::min<std::size_t>(count, v.size() - 2);
            out = escaped(v.subspan(2, n));
            return true;
        }
        case tables::DATUM:
        case tables::GELD:
        case tables::INTEGER:
        case tables::INTBFDB:
        case tables::INTBFEX:
        case tables::INTBFHX: {
            const bool unsignedText = f.type == tables::INTBFHX;
            if (v.size() == 2) {
                const std::uint16_t u = r.u16le();
                out = unsignedText ? std::to_string(u) : std::to_string(static_cast<std::int16_t>(u));
            } else if (v.size() == 4) {
                const std::uint32_t u = r.u32le();
                out = unsignedText ? std::to_string(u) : std::to_string(static_cast<std::int32_t>(u));
            } else if (v.size() == 8) {
                out = tables::i64_format(tables::readPair(r));
            } else {
                return false;
            }
            return r.ok();
        }
        default: return false;
    }
}

}  // namespace

bool loadTableFile(const std::string& path, const std::string& tableName, ServedTable& out, std::string& error) {
    tables_testing::TableContent content;
    if (!tables_testing::readTableFile(path, content, error)) return false;
    const std::vector<tables::tbl_field>& fields = content.header.fields;
    out = ServedTable{};
    out.name = (tableName + "      ").substr(0, 6);
    std::vector<std::size_t> widths;
    for (const tables::tbl_field& f : fields) {
        if (f.type == tables::GEWICHT || f.type == tables::VARSTRUCT || f.type < 1 || f.type > 11) {
            error = "field " + std::string(f.symbolText()) + " has a type the scale does not send";
            return false;
        }
        out.attributes.push_back(attributeField(f));
        widths.push_back(tables::storageWidth(f));
    }
    for (const tables_testing::Bytes& data : content.records) {
        std::vector<std::string> values;
        std::size_t at = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const tables::tbl_field& f = fields[i];
            const std::size_t width = std::min(widths[i], at < data.size() ? data.size() - at : 0);
            std::string text;
            if (f.optional && width > 0 && valueText(f, std::span(data).subspan(at, width), text))
                values.push_back(std::string(f.symbolText()) + text);
            at += widths[i];
        }
        out.records.push_back(std::move(values));
    }
    return true;
}

}  // namespace ovrixsim
