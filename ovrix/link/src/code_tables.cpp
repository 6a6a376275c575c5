/*
 * Converts single bytes to and from 16-bit codes and file bytes by table lookup, and whole strings
 * to 16-bit codes through cp_to16. Each function checks its table number before indexing; the page
 * matters to the 16-bit lookups only from 128 up. Results go only to the caller's arguments, so
 * calls need no order.
 */
#include "ovrix_link/code_tables.h"

namespace ovrix::link {
namespace {

#include "code_tables_data.inc"

bool knownTable(int table) { return table == 0 || table == 1; }
bool knownPage(int page) { return page >= 0 && page < kCodePages; }

// The 128 entries of a page's upper half.
std::span<const std::uint16_t> page16(int table, int page) {
    // The lower half is shared by all pages and comes first: page 2 starts at 128 + 256 = 384.
    // Callers check table and page beforehand.
    return std::span<const std::uint16_t>(kCodes16[table]).subspan(128 + 128 * static_cast<std::size_t>(page), 128);
}

}  // namespace

Status cp_to16(std::uint8_t byte, int table, int page, std::uint16_t* code) {
    if (!knownTable(table)) return kCodeNoTable;
    std::uint16_t found = 0;
    if (byte < 128) {
        found = kCodes16[table][byte];
    } else if (knownPage(page)) {
        found = page16(table, page)[byte - 128u];
    }
    if (code) *code = found;
    // Code 0 marks a gap, except for byte 0, which may map to 0.
    return found == 0 && byte != 0 ? kCodeNoMapping : RET_OK;
}

Status cp_from16(std::uint16_t code, int table, int page, std::uint8_t& byte) {
    if (!knownTable(table)) return kCodeNoTable;
    if (code < 128) {
        // Read forwards, not searched: this inverts cp_to16 only while the lower half is its own
        // inverse.
        byte = static_cast<std::uint8_t>(kCodes16[table][code]);
        return RET_OK;
    }
    if (!knownPage(page)) return kCodeNoMapping;
    const auto entries = page16(table, page);
    // The lowest matching byte wins; without a match, byte stays untouched.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == code) {
            byte = static_cast<std::uint8_t>(128 + i);
            return RET_OK;
        }
    }
    return kCodeNoMapping;
}

Status cp_to8(std::uint8_t byte, int table, int page, std::uint8_t& fileByte) {
    // Unlike cp_to16, this needs a known page even for bytes below 128.
    if (!knownTable(table) || !knownPage(page)) return kCodeNoTable;
    fileByte = kCodes8[kCodePages * table + page][byte];
    return RET_OK;
}

Status cp_from8(std::uint8_t fileByte, int table, int page, std::uint8_t& byte) {
    if (!knownTable(table) || !knownPage(page)) return kCodeNoTable;
    const std::uint8_t* entries = kCodes8[kCodePages * table + page];
    if (fileByte < 128) {
        byte = entries[fileByte];
        return RET_OK;
    }
    for (int b = 128; b < 256; ++b) {
        if (entries[b] == fileByte) {
            byte = static_cast<std::uint8_t>(b);
            return RET_OK;
        }
    }
    return kCodeNoMapping;
}

Status cp_str_to16(std::string_view text, int table, int page, std::span<std::uint16_t> codes, std::size_t* count,
                   std::uint16_t replacement) {
    if (codes.empty()) {
        if (count) *count = 0;
        return RET_OK;
    }
    // One place is kept for the closing 0: with 10 places and *count 20, at most 9 codes are
    // written. Cut text is not reported.
    std::size_t limit = codes.size() - 1;
    if (count && *count < limit) limit = *count;
    Status result = RET_OK;
    std::size_t n = 0;
    for (; n < limit && n < text.size() && text[n] != '\0'; ++n) {
        std::uint16_t code = 0;
        const Status st = cp_to16(static_cast<std::uint8_t>(text[n]), table, page, &code);
        if (st == kCodeNoTable) {
            result = st;
            break;
        }
        if (st == kCodeNoMapping) {
            // A 0 here would end the string early, so a blank stands in.
            code = replacement != 0 ? replacement : u' ';
            result = kCodeNoMapping;
        }
        codes[n] = code;
    }
    codes[n] = 0;
    if (count) *count = n;
    return result;
}

}  // namespace ovrix::link
