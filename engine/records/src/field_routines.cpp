#include "records/field_routines.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "field_text.h"
#include "platform/numconv.h"
#include "records/record_dict.h"
#include "records/text_utils.h"

namespace records {

namespace {

struct FieldSpan {
    std::size_t start;
    std::size_t length;
};

// Field n (from 1). Every separator ends a field; the end of the line ends
// the last one only for ";", "," and ".".
std::optional<FieldSpan> findField(std::string_view line, int n, char separator) {
    if (n < 1) return std::nullopt;
    std::size_t start = 0;
    int index = 1;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != separator) continue;
        if (index == n) return FieldSpan{start, i - start};
        ++index;
        start = i + 1;
    }
    const bool endClosesField = separator == ';' || separator == ',' || separator == '.';
    if (index == n && endClosesField) return FieldSpan{start, line.size() - start};
    return std::nullopt;
}

// A VL2 line ends at its first zero byte (a variable-width text field's
// terminator travels with the line).
std::string_view untilZero(std::string_view line) {
    std::size_t zero = line.find('\0');
    return zero == std::string_view::npos ? line : line.substr(0, zero);
}

struct Item {
    char letter;
    std::size_t width;
};

// The items of a field list ("N5;S4;...;C20"), letters upper-cased. One
// pass over the list: the same items CountCsvFields and GetCsvField give
// with the separator ";", without rescanning the list for every item.
std::vector<Item> parseItems(std::string_view fieldList) {
    std::vector<Item> items;
    items.reserve(fieldList.size() / 3 + 1);
    std::size_t start = 0;
    while (true) {
        std::size_t end = fieldList.find(';', start);
        const std::string_view item =
            fieldList.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        char letter = item.empty() ? '\0' : item[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
        const std::int32_t width = item.size() > 1 ? field_text::atoiText(item.substr(1)) : 0;
        items.push_back({letter, static_cast<std::size_t>(width > 0 ? width : 0)});
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

// A parsed list, and the most characters a CSV row by it can take: every
// column at most its characters (a number at most 11), two quotes and the
// separator.
struct ParsedList {
    std::string list;
    std::vector<Item> items;
    std::size_t rowRoom = 0;
};

// The list, parsed once for the last lists seen: a list reader converts row
// after row by a handful of lists.
const ParsedList& parsedList(std::string_view fieldList) {
    constexpr std::size_t kLists = 16;
    thread_local std::array<ParsedList, kLists> parsed;
    thread_local std::size_t next = 0;
    for (const ParsedList& p : parsed) {
        if (!p.items.empty() && p.list == fieldList) return p;
    }
    ParsedList& p = parsed[next];
    next = (next + 1) % kLists;
    p.list.assign(fieldList);
    p.items = parseItems(fieldList);
    p.rowRoom = 0;
    for (const Item& item : p.items) p.rowRoom += std::max<std::size_t>(item.width, 11) + 3;
    return p;
}

const std::vector<Item>& listItems(std::string_view fieldList) { return parsedList(fieldList).items; }

std::string_view charsAt(std::string_view line, std::size_t pos, std::size_t width) {
    if (pos >= line.size()) return {};
    return line.substr(pos, width);
}

// Descriptors of the record's write layout (a type-0 line with control word
// 0000 always takes it), to match the items after the line header.
std::vector<FieldDesc> writeFieldsOf(int ken) {
    std::vector<FieldDesc> fields;
    const RecordDef* def = recordDefOf(ken);
    if (!def || !def->writeLayout) return fields;
    FieldCursor cursor(*def->writeLayout);
    FieldDesc f;
    while (cursor.next(f)) fields.push_back(f);
    return fields;
}

std::optional<FieldDesc> matchingField(const std::vector<FieldDesc>& fields, std::size_t index, const Item& item) {
    if (index >= fields.size()) return std::nullopt;
    const FieldDesc& f = fields[index];
    const char kind = (f.kind >= 'a' && f.kind <= 'z') ? static_cast<char>(f.kind - 32) : f.kind;
    if (kind != item.letter || f.width != item.width) return std::nullopt;
    return f;
}

}  // namespace

int CountCsvFields(std::string_view line, char separator) {
    int count = 0;
    for (char c : line) {
        if (c == separator) ++count;
    }
    if (separator == ';' || separator == ',') ++count;
    return count;
}

std::string GetCsvField(std::string_view line, int n, char separator) {
    auto field = findField(line, n, separator);
    if (!field) return {};
    return std::string(line.substr(field->start, field->length));
}

std::string ReplaceCsvField(std::string_view line, int n, std::string_view value, char separator) {
    std::string out(line);
    auto field = findField(line, n, separator);
    if (!field) return out;
    std::string inserted(value);
    inserted += ';';
    out.insert(field->start, inserted);
    return out;
}

int CsvColumnCode(std::string_view text) {
    // A name keeps the blank that pads it to a field of width 3 ("SB ").
    if (auto code = field_text::namedCode(text.substr(0, text.find_last_not_of(' ') + 1))) return *code;
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::int64_t v = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        v = v * 16 + digit;
        if (v > INT32_MAX) v = INT32_MAX;
    }
    return static_cast<int>(negative ? -v : v);
}

namespace {

// For a column of one to nine digits: where its number starts, past the
// leading zeros (its last digit when all are zeros); npos for any other
// column. Up to eight characters are looked at in one 64-bit word when the
// line holds eight from the column on: a digit test and a search for the
// first byte that is not '0', without a branch per character.
std::size_t firstSignificantDigit(std::string_view chars, std::string_view line) {
    const std::size_t n = chars.size();
    if (n == 0 || n > 9) return std::string_view::npos;
    if constexpr (std::endian::native == std::endian::little) {
        if (n <= 8 && chars.data() + 8 <= line.data() + line.size()) {
            constexpr std::uint64_t kZeros = 0x3030303030303030ull;
            std::uint64_t word;
            std::memcpy(&word, chars.data(), 8);
            const std::uint64_t mask = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
            // The characters past the column count as '0': digits, and never significant.
            const std::uint64_t x = (word & mask) | (kZeros & ~mask);
            // A byte outside '0'..'9' sets its top bit in one of the two sums.
            if ((((x + 0x4646464646464646ull) | (x - kZeros)) & 0x8080808080808080ull) != 0) {
                return std::string_view::npos;
            }
            const std::uint64_t significant = (x ^ kZeros) & mask;
            return significant ? static_cast<std::size_t>(std::countr_zero(significant)) / 8 : n - 1;
        }
    }
    for (char c : chars) {
        if (!field_text::isDecimalDigit(c)) return std::string_view::npos;
    }
    std::size_t first = 0;
    while (first + 1 < n && chars[first] == '0') ++first;
    return first;
}

}  // namespace

std::string Vl2ToCsvRow(std::string_view vl2Line, std::string_view fieldList, const Options& options) {
    const std::string_view line = untilZero(vl2Line);
    const char sep = options.separator;
    const ParsedList& parsed = parsedList(fieldList);
    const std::vector<Item>& items = parsed.items;
    // The row is written in place and cut to its length.
    std::string row(parsed.rowRoom, '\0');
    char* out = row.data();
    std::size_t pos = 1;
    auto put = [&](std::string_view text) {
        for (char c : text) *out++ = c;
    };
    auto number = [&](std::int32_t v) {
        out += field_text::decimalChars(out, v);
        *out++ = sep;
    };
    for (const Item& item : items) {
        const std::string_view chars = charsAt(line, pos, item.width);
        switch (item.letter) {
            case 'N':
            case 'B':
            case 'I':
            case 'L':
            case 'W': {
                // A column of up to nine digits is its number: the digits from
                // the first that is not a leading zero (atoi and "%d" give no
                // more). Anything else is read and written as a number.
                const std::size_t first = firstSignificantDigit(chars, line);
                if (first != std::string_view::npos) {
                    put(chars.substr(first));
                    *out++ = sep;
                } else {
                    number(field_text::atoiText(chars));
                }
                break;
            }
            case 'C':
            case 'F':
            case 'V':
            case 'Z': {
                std::string_view text = chars;
                while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
                // Quotes inside the text stay unescaped: the readers of these
                // lists split at ";" only.
                if (!text.empty()) {
                    *out++ = '"';
                    put(text);
                    *out++ = '"';
                }
                *out++ = sep;
                break;
            }
            case 'A': {
                const int code = CsvColumnCode(chars);
                if (const std::string_view name = field_text::codeName(code); !name.empty()) {
                    put(name);
                    *out++ = sep;
                } else {
                    number(code);
                }
                break;
            }
            default: break;
        }
        pos += item.width;
    }
    // The last separator goes.
    row.resize(static_cast<std::size_t>(out - row.data()) - (out > row.data() ? 1 : 0));
    return row;
}

std::string CsvToVl2Line(std::string_view csvLine, std::string_view fieldList, const Options& options) {
    const std::vector<Item> items = listItems(fieldList);
    const char sep = options.separator;
    const int ken = platform::atoi32(GetCsvField(csvLine, 1, sep));
    const std::vector<FieldDesc> fields = writeFieldsOf(ken);
    const std::int32_t vxMode = options.vxMode;
    std::string line = "0";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        const std::string column = GetCsvField(csvLine, static_cast<int>(i) + 1, sep);
        // Items 1 to 4 are the line header; the record's fields follow.
        const std::optional<FieldDesc> field = i >= 4 ? matchingField(fields, i - 4, item) : std::nullopt;
        switch (item.letter) {
            case 'W': {
                // Only a field of kind W carries a code; the field list also
                // writes plain 16-bit numbers (kind w) as W, and those take the
                // column as a number, so the line keeps its length.
                const std::string number = field_text::numberColumn(column);
                if (auto code = field_text::namedCode(number); code && (!field || field->kind == 'W')) {
                    const FieldDesc f =
                        field.value_or(FieldDesc{static_cast<std::uint16_t>(item.width), 'W', 'r', '0', 0});
                    line += field_text::wordFieldText(static_cast<std::uint32_t>(*code), item.width, f.defaultValue(),
                                                      f.maximum);
                    break;
                }
                line += field_text::zeroPadNumber(number, item.width);
                break;
            }
            case 'N':
            case 'B':
            case 'I':
            case 'L':
                // Zeros go after a minus sign, as the VL2 writer pads.
                line += field_text::zeroPadNumber(field_text::numberColumn(column), item.width);
                break;
            case 'S': line.append(item.width, '0'); break;
            case 'C':
            case 'F':
            case 'V':
            case 'Z': line += PadString(column, 'L', item.width); break;
            case 'A': {
                // Written as the VL2 reader takes a field code: "SB"/"VV"/"IN"
                // (with a leading "0" in ID 204) or the number in the code's
                // base; the CSV column holds the name or the decimal number.
                const int code = field_text::namedCode(column).value_or(platform::atoi32(column));
                const char conversion = field ? field->conversion : 'r';
                line += field_text::fitField(field_text::codeFieldText(code, static_cast<std::uint16_t>(ken), vxMode),
                                             item.width, conversion);
                break;
            }
            default: break;
        }
    }
    return line;
}

std::string ExpandVl2Line(std::string_view vl2Line, std::string_view fieldList) {
    const std::string_view line = untilZero(vl2Line);
    std::string out;
    std::size_t pos = 1;
    for (const Item& item : listItems(fieldList)) {
        if (pos < line.size()) {
            const std::string_view chars = charsAt(line, pos, item.width);
            switch (item.letter) {
                case 'N':
                case 'B':
                case 'I':
                case 'L':
                case 'W':
                    out += chars;
                    out += ' ';
                    break;
                case 'C':
                case 'F':
                case 'S':
                case 'V':
                case 'Z':
                    out += '"';
                    out += chars;
                    out += "\" ";
                    break;
                case 'A': {
                    const std::string_view name = field_text::codeName(CsvColumnCode(chars));
                    out += name.empty() ? chars : name;
                    out += ' ';
                    break;
                }
                default: break;
            }
        }
        pos += item.width;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace records
