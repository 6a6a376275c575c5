#include "records/secret_mask.h"

#include <algorithm>
#include <vector>

#include "compiled_layout.h"
#include "field_text.h"
#include "platform/numconv.h"
#include "records/record_dict.h"
#include "records/text_utils.h"

namespace records {

namespace {

constexpr int kSecretRecord = 332;
// Field numbers (in the write layout of record 332) of the password, the
// WEP key and the WPA pass phrase.
constexpr std::size_t kSecretFieldNumbers[] = {5, 12, 17};
constexpr std::size_t kVl2HeaderLength = 16;
// A CSV command line has the columns Ken, control word, Abt and Ger before
// the record's fields.
constexpr std::size_t kCsvHeadColumns = 4;
// Where the option handlers read their line: behind "-VKQC=", "-CSVC=",
// "-VCSV=" (6 characters) and "-VL2EXPAND=" (11), counted from the start of
// the command wherever the option stands in it.
constexpr std::size_t kValueOffsets[] = {6, 11};
constexpr char kStar = '*';

struct SecretField {
    std::size_t column;      // CSV command line column, from 1
    std::size_t offset;      // position in the VL2 line
    std::size_t width;       // characters in the line
    std::size_t byteOffset;  // position in the record's data bytes
    std::size_t bytes;       // bytes in the record
};

// The bytes a field takes in a record, as the line codec reads and writes
// them; a run of nibble fields shares one word.
std::size_t recordBytes(const detail::FieldCode& f, bool inNibbleWord) {
    switch (f.op) {
        case detail::FieldOp::Byte:
        case detail::FieldOp::Code:
        case detail::FieldOp::Character:
        case detail::FieldOp::SmallHex: return 1;
        case detail::FieldOp::Word:
        case detail::FieldOp::SignedWord:
        case detail::FieldOp::Hex16:
        case detail::FieldOp::CodeWord: return 2;
        case detail::FieldOp::Long:
        case detail::FieldOp::Hex32: return 4;
        case detail::FieldOp::Double: return 8;
        case detail::FieldOp::Nibble: return f.conversion == '3' || !inNibbleWord ? 2 : 0;
        case detail::FieldOp::Text: return f.width;
    }
    return 0;
}

const std::vector<SecretField>& secretFields() {
    static const std::vector<SecretField> fields = [] {
        std::vector<SecretField> out;
        const RecordDef* def = recordDefOf(kSecretRecord);
        if (!def || !def->writeLayout || !def->writeLayout->compiled()) return out;
        const std::vector<detail::FieldCode>& codes = def->writeLayout->compiled()->codes;
        std::size_t offset = kVl2HeaderLength;
        std::size_t byteOffset = 0;
        bool inNibbleWord = false;
        for (std::size_t number = 0; number < codes.size(); ++number) {
            const detail::FieldCode& f = codes[number];
            const std::size_t bytes = recordBytes(f, inNibbleWord);
            inNibbleWord = f.op == detail::FieldOp::Nibble;
            if (std::find(std::begin(kSecretFieldNumbers), std::end(kSecretFieldNumbers), number) !=
                std::end(kSecretFieldNumbers))
                out.push_back({kCsvHeadColumns + 1 + number, offset, f.width, byteOffset, bytes});
            offset += f.width;
            byteOffset += bytes;
        }
        return out;
    }();
    return fields;
}

// One stretch of the given text shown as stars.
struct Cover {
    std::size_t begin;
    std::size_t end;
    std::size_t stars;
};

void coverVl2Line(std::string_view text, std::size_t at, std::vector<Cover>& covers) {
    if (vl2LineKen(text.substr(at)) != kSecretRecord) return;
    for (const SecretField& f : secretFields()) {
        const std::size_t begin = at + f.offset;
        if (begin >= text.size()) break;
        const std::size_t end = std::min(text.size(), begin + f.width);
        covers.push_back({begin, end, end - begin});
    }
}

// The ID column as the CSV send reads it (a leading decimal number; a sign
// changes nothing here) and as the VL2 line made of the row carries it in
// characters 1 to 5. Only the column's head can take part in either.
bool secretCsvId(std::string_view column) {
    const std::size_t first = column.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    column = column.substr(0, first + 16);
    const std::int32_t id = platform::atoi32(column);
    if (id == kSecretRecord || id == -kSecretRecord) return true;
    const std::string head = "0" + field_text::zeroPadNumber(field_text::numberColumn(column), 5);
    return vl2LineKen(head) == kSecretRecord;
}

// `semicolons`: the positions of every ";" in the text, ascending.
void coverCsvLine(std::string_view text, std::size_t at, const std::vector<std::size_t>& semicolons,
                  std::vector<Cover>& covers) {
    auto semicolon = std::lower_bound(semicolons.begin(), semicolons.end(), at);
    auto columnEnd = [&] { return semicolon == semicolons.end() ? text.size() : *semicolon; };
    if (!secretCsvId(text.substr(at, columnEnd() - at))) return;
    const std::vector<SecretField>& fields = secretFields();
    auto next = fields.begin();
    std::size_t begin = at;
    for (std::size_t column = 1; next != fields.end(); ++column) {
        const std::size_t end = columnEnd();
        if (column == next->column) {
            covers.push_back({begin, end, next->width});
            ++next;
        }
        if (semicolon == semicolons.end()) break;
        begin = end + 1;
        ++semicolon;
    }
}

}  // namespace

std::string maskSecrets(std::string_view text) {
    std::vector<std::size_t> starts = {0};
    std::vector<std::size_t> semicolons;
    for (std::size_t offset : kValueOffsets) starts.push_back(offset);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=') starts.push_back(i + 1);
        if (text[i] == ';') semicolons.push_back(i);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    std::vector<Cover> covers;
    for (std::size_t at : starts) {
        if (at >= text.size()) continue;
        coverVl2Line(text, at, covers);
        coverCsvLine(text, at, semicolons, covers);
    }
    if (covers.empty()) return std::string(text);

    std::sort(covers.begin(), covers.end(), [](const Cover& a, const Cover& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size());
    std::size_t done = 0;
    for (const Cover& c : covers) {
        // Covers of two readings of one text may overlap; the stars then
        // reach to the later end.
        const std::size_t begin = std::max(c.begin, done);
        if (c.end <= done && c.begin < done) continue;
        out.append(text.substr(done, begin - done));
        out.append(c.begin < done ? c.end - done : c.stars, kStar);
        done = std::max(done, c.end);
    }
    out.append(text.substr(done));
    return out;
}

bool holdsSecrets(int ken) { return ken == kSecretRecord; }

void maskSecretFields(Telegram& t) {
    if (!holdsSecrets(t.Ken)) return;
    for (const SecretField& f : secretFields()) {
        if (f.byteOffset >= t.Data.size()) break;
        const std::size_t end = std::min(t.Data.size(), f.byteOffset + f.bytes);
        std::fill(t.Data.begin() + static_cast<std::ptrdiff_t>(f.byteOffset),
                  t.Data.begin() + static_cast<std::ptrdiff_t>(end), static_cast<std::uint8_t>(kStar));
    }
}

std::string loggableText(std::string_view text) { return OneLineText(maskSecrets(text), std::string::npos); }

}  // namespace records
