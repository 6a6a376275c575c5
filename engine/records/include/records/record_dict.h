#pragma once
// The record dictionary: for each of the 211 record IDs the write and read
// layout, the CSV header and the description.
//
// A layout is a packed sequence of 9-byte records (numbers little-endian):
//   head        u16 marker (0xFFFD/FC/FB, or 0xFFF6 - k for sub-layout k),
//               u8 device min g, u8 device max G, u8 dept min a, i32 dept max A
//   field       u16 width (1..450), char kind, char conversion, char default,
//               i32 maximum
//   group start u16 0xFFFE, 3 zero bytes, i32 repeat count
//   group end   u16 0xFFFA, 7 zero bytes
//   end         u16 0xFFFF, "xx0", i32 0
// A read layout with marker 0xFFF6 is a list of sub-layouts (each head,
// fields, end) in ascending sub-record type, ending with type 255.
//
// The packed bytes are the dictionary's data as the documentation shows it;
// the codec does not walk them. Every layout is compiled once, when the
// dictionary loads, into a flat list of field descriptors (groups unrolled)
// with its fixed line length, and record IDs are found through a direct
// table, so a conversion does no searching and no walking of groups.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace records {

inline constexpr std::size_t kLayoutRecordSize = 9;
inline constexpr std::uint16_t kMarkerOrdinary = 0xFFFD;
inline constexpr std::uint16_t kMarkerParams = 0xFFFC;
inline constexpr std::uint16_t kMarkerTurnover = 0xFFFB;
inline constexpr std::uint16_t kMarkerSubLayouts = 0xFFF6;
inline constexpr std::uint16_t kMarkerGroupStart = 0xFFFE;
inline constexpr std::uint16_t kMarkerGroupEnd = 0xFFFA;
inline constexpr std::uint16_t kMarkerEnd = 0xFFFF;

// The five values of a VL2 line header, as signed 16-bit numbers.
struct Vl2Header {
    std::int16_t type = 0;
    std::int16_t ken = 0;
    std::int16_t steu = 0;
    std::int16_t abt = 0;
    std::int16_t ger = 0;
};

struct LayoutHead {
    std::uint16_t marker = 0;
    std::uint8_t g = 0;  // device minimum
    std::uint8_t G = 0;  // device maximum
    std::uint8_t a = 0;  // department minimum
    std::int32_t A = 0;  // department maximum
};

struct FieldDesc {
    std::uint16_t width = 0;
    char kind = 0;
    char conversion = 0;
    char defaultChar = 0;
    std::int32_t maximum = 0;

    // Default and minimum: the default character's code minus 48.
    std::int32_t defaultValue() const { return static_cast<std::uint8_t>(defaultChar) - 48; }
    // A text field with maximum -1 takes the rest of the line.
    bool isVariable() const { return maximum == -1 && isRawKind(); }
    // Kinds whose characters are copied raw (c, B, y and unknown letters).
    bool isRawKind() const {
        switch (kind) {
            case 'b':
            case 'w':
            case 'i':
            case 'l':
            case 'z':
            case 'v':
            case 'd':
            case 'f':
            case 'A':
            case 'W': return false;
            default: return true;
        }
    }
};

namespace detail {
struct CompiledLayout;
}

// One (sub-)layout of the dictionary, compiled at load.
class LayoutView {
public:
    LayoutView() = default;
    explicit LayoutView(const detail::CompiledLayout* layout) : m_layout(layout) {}

    bool valid() const { return m_layout != nullptr; }
    LayoutHead head() const;
    // From this head to the end of the layout (a whole sub-layout list when
    // this is its first sub-layout).
    std::span<const std::uint8_t> bytes() const;
    // The sub-layout of sub-record type k in a list (at or after this one),
    // or an invalid view.
    LayoutView subLayout(int k) const;
    // The field descriptors in line order, a group's descriptors as often as
    // its repeat count; of a sub-layout list those of its first sub-layout.
    std::span<const FieldDesc> fields() const;
    // The line length the fixed fields make, from position 0 (the 16
    // characters of the line header included).
    std::size_t fixedLength() const;
    // With a variable-width last field: where the longest line ends.
    bool hasVariable() const;
    std::size_t variableEnd() const;

    const detail::CompiledLayout* compiled() const { return m_layout; }

private:
    const detail::CompiledLayout* m_layout = nullptr;
};

// Walks the field descriptors of one (sub-)layout in line order.
class FieldCursor {
public:
    explicit FieldCursor(LayoutView layout) : m_fields(layout.fields()) {}
    // The next field, false after the last.
    bool next(FieldDesc& field) {
        if (m_next >= m_fields.size()) return false;
        field = m_fields[m_next++];
        return true;
    }

private:
    std::span<const FieldDesc> m_fields;
    std::size_t m_next = 0;
};

struct RecordDef {
    std::uint16_t ken = 0;
    std::optional<LayoutView> writeLayout;  // absent for 801..806, 811, 812, 816
    LayoutView readLayout;
    std::string csvHeader;    // "not defined" when there is none
    std::string description;  // "206;Department" or "not defined"
};

// The whole table, ascending by ID.
std::span<const RecordDef> recordDefs();
// The entry of an ID, nullptr when the dictionary has none.
const RecordDef* recordDefOf(int ken);

// Layout choice by record type and access mode; true: read layout.
bool takesReadLayout(int ken, int type, int accessMode);

// The record ID of a VL2 line as the header reader takes it from characters
// 1 to 5: characters outside 0-9 and A-F count as '0' ("-0332" is 332), the
// number stops at its first non-digit and is kept in 16 bits ("65868" is
// 332 too). 0 for a line too short to hold one.
std::int16_t vl2LineKen(std::string_view line);

// Parse mode: reads the header of a VL2 line into `header` (lines of 16
// characters or more), picks and checks the layout. `variableWidth` gets
// the width of a variable-width last field (rest of the line + its zero
// byte), 0 when the layout has none.
std::optional<LayoutView> FindRecordDef(std::string_view line, Vl2Header& header, int& variableWidth);
// Record mode: picks the layout for a filled header; the record's first data
// byte selects a sub-layout. No checks, no measuring.
std::optional<LayoutView> FindRecordDef(const Vl2Header& header, std::span<const std::uint8_t> data);

// Refuses a value outside default..maximum (maximum above 0, default 0 or
// more), any value but the maximum (negative default), and a value of
// larger magnitude than the maximum.
inline bool CheckFieldRange(std::int32_t value, std::int32_t defaultValue, std::int32_t maximum) {
    if (maximum > 0 && defaultValue >= 0 && (value < defaultValue || value > maximum)) return false;
    if (defaultValue < 0 && value != maximum) return false;
    const std::int64_t magnitudeV = value < 0 ? -static_cast<std::int64_t>(value) : value;
    const std::int64_t magnitudeM = maximum < 0 ? -static_cast<std::int64_t>(maximum) : maximum;
    return magnitudeV <= magnitudeM;
}

// Modes 1 header, 3 description, 5 all descriptions, 6 descriptions of the
// IDs with a header, 7 group information. Valid until the next query.
const std::string& RecordDictQuery(int mode, int ken);

// layoutChoice 0 write, 1 read; style 0 field list, style 2 documentation.
std::string RecordDefText(int layoutChoice, int style, int ken);

// 0..3 by the group information of the ID's write layout: 1 one record for
// the network, 2 per department, 3 per department and device; 0 when the
// ID has no group information.
int ClassifyKenID(int ken);

}  // namespace records
