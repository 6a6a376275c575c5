#include "records/record_dict.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "layout_parser.h"
#include "platform/bytes.h"
#include "platform/numconv.h"

namespace records {

namespace {

std::uint16_t markerAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

// The parsed dictionary: owns the packed layouts the RecordDefs point into.
struct Dictionary {
    std::vector<detail::ParsedEntry> parsed;
    std::vector<RecordDef> defs;

    Dictionary() : parsed(detail::parseRecordDict(detail::recordDictSource())) {
        defs.reserve(parsed.size());
        for (const auto& p : parsed) {
            RecordDef d;
            d.ken = p.ken;
            if (p.writeLayout) d.writeLayout = LayoutView(*p.writeLayout);
            d.readLayout = LayoutView(p.readLayout);
            d.csvHeader = p.csvHeader;
            d.description = p.description;
            defs.push_back(std::move(d));
        }
    }
};

const Dictionary& dictionary() {
    static const Dictionary dict;
    return dict;
}

// Module state: the last-hit cache of FindRecordDef, the query text, and
// the group values of the last successful mode-7 query.
const RecordDef* g_cache = nullptr;
std::string g_queryText;
std::int32_t g_groupDeptMax = 0;
std::int32_t g_groupDevMax = 0;

const RecordDef* cachedLookup(int ken) {
    if (g_cache && g_cache->ken == ken) return g_cache;
    const RecordDef* def = recordDefOf(ken);
    if (def) g_cache = def;
    return def;
}

constexpr const char* kNotDefined = "not defined";

// Decimal up to the first non-digit after characters outside 0-9 and A-F
// have been turned into '0' (the header's number fields).
std::int32_t headerNumber(std::string_view field) {
    std::string filtered(field);
    for (char& c : filtered) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (!hex) c = '0';
    }
    std::int32_t v = 0;
    for (char c : filtered) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
    }
    return v;
}

void readHeader(std::string_view line, Vl2Header& h) {
    h.type = static_cast<std::int16_t>(headerNumber(line.substr(0, 1)));
    h.ken = vl2LineKen(line);
    h.steu = static_cast<std::int16_t>(platform::strtoul32(line.substr(6, 4), 16));
    h.abt = static_cast<std::int16_t>(headerNumber(line.substr(10, 4)));
    h.ger = static_cast<std::int16_t>(headerNumber(line.substr(14, 2)));
}

// Steps shared by both modes: entry, layout choice, sub-layout.
std::optional<LayoutView> pickLayout(const Vl2Header& h, int selector) {
    if (h.ken == 0) return std::nullopt;
    const RecordDef* def = cachedLookup(h.ken);
    if (!def) return std::nullopt;
    const bool read = takesReadLayout(h.ken, h.type, h.steu & 0xF);
    std::optional<LayoutView> layout = read ? std::optional<LayoutView>(def->readLayout) : def->writeLayout;
    if (!layout || !layout->valid()) return std::nullopt;
    if (layout->head().marker == kMarkerSubLayouts && selector != 0) {
        LayoutView sub = layout->subLayout(selector);
        if (!sub.valid()) return std::nullopt;
        return sub;
    }
    return layout;
}

}  // namespace

std::int16_t vl2LineKen(std::string_view line) {
    return line.size() < 2 ? 0 : static_cast<std::int16_t>(headerNumber(line.substr(1, 5)));
}

bool FieldDesc::isRawKind() const {
    switch (kind) {
    case 'b': case 'w': case 'i': case 'l': case 'z': case 'v': case 'd': case 'f': case 'A': case 'W':
        return false;
    default:
        return true;
    }
}

bool FieldDesc::isVariable() const { return maximum == -1 && isRawKind(); }

LayoutHead LayoutView::head() const {
    LayoutHead h;
    platform::ByteReader r(m_bytes);
    h.marker = r.u16le();
    h.g = r.u8();
    h.G = r.u8();
    h.a = r.u8();
    h.A = r.i32le();
    return h;
}

LayoutView LayoutView::subLayout(int k) const {
    if (k < 0 || k > 255) return {};
    const auto wanted = static_cast<std::uint16_t>(-10 - k);
    for (std::size_t pos = 0; pos + kLayoutRecordSize <= m_bytes.size(); pos += kLayoutRecordSize) {
        if (markerAt(m_bytes, pos) == wanted) return LayoutView(m_bytes.subspan(pos));
    }
    return {};
}

FieldCursor::FieldCursor(LayoutView layout) : m_bytes(layout.bytes()) {}

bool FieldCursor::next(FieldDesc& field) {
    while (m_pos + kLayoutRecordSize <= m_bytes.size()) {
        const std::uint16_t marker = markerAt(m_bytes, m_pos);
        if (marker == kMarkerGroupStart) {
            platform::ByteReader r(m_bytes.subspan(m_pos + 5, 4));
            m_groupLeft = r.i32le();
            if (m_groupLeft < 1) m_groupLeft = 1;
            m_pos += kLayoutRecordSize;
            m_groupStart = m_pos;
            continue;
        }
        if (marker == kMarkerGroupEnd) {
            if (--m_groupLeft > 0) {
                m_pos = m_groupStart;
            } else {
                m_pos += kLayoutRecordSize;
            }
            continue;
        }
        // The end record, or a head: the layout ends here.
        if (marker >= 0xFE00) return false;
        platform::ByteReader r(m_bytes.subspan(m_pos, kLayoutRecordSize));
        field.width = r.u16le();
        field.kind = static_cast<char>(r.u8());
        field.conversion = static_cast<char>(r.u8());
        field.defaultChar = static_cast<char>(r.u8());
        field.maximum = r.i32le();
        m_pos += kLayoutRecordSize;
        return true;
    }
    return false;
}

std::span<const RecordDef> recordDefs() { return dictionary().defs; }

const RecordDef* recordDefOf(int ken) {
    for (const RecordDef& def : dictionary().defs) {
        if (def.ken == ken) return &def;
    }
    return nullptr;
}

bool takesReadLayout(int ken, int type, int accessMode) {
    if (ken >= 10 && ken <= 399) {
        if (type == 0 || type == 2) return accessMode >= 1 && accessMode <= 8;
        if (type == 1 || type == 3) return accessMode == 0 || accessMode == 1 || accessMode == 8;
        return false;
    }
    return type != 0;
}

std::optional<LayoutView> FindRecordDef(std::string_view line, Vl2Header& header, int& variableWidth) {
    variableWidth = 0;
    const std::size_t length = line.size();
    if (length >= 16) readHeader(line, header);
    if (line.empty()) return std::nullopt;
    const int selector = static_cast<std::uint8_t>(line[0]);
    std::optional<LayoutView> layout = pickLayout(header, selector);
    if (!layout) return std::nullopt;

    const int type = header.type;
    const int mode = header.steu & 0xF;
    const bool answer = type == 1 || type == 3;
    if (length >= 16 && !answer) {
        const LayoutHead h = layout->head();
        if (!CheckFieldRange(type, 0, 3)) return std::nullopt;
        if (mode == 0 || mode == 1) {
            if (!CheckFieldRange(header.abt, h.a, h.A)) return std::nullopt;
            if (!CheckFieldRange(header.ger, h.g, h.G)) return std::nullopt;
        }
    }

    std::size_t fixed = 16;
    std::size_t variableEnd = 0;
    bool hasVariable = false;
    FieldCursor cursor(*layout);
    FieldDesc f;
    while (cursor.next(f)) {
        if (f.isVariable()) {
            hasVariable = true;
            variableEnd = fixed + f.width;
        } else {
            fixed += f.width;
        }
    }
    if (hasVariable) {
        // The variable field is the last one, so its start is the fixed length.
        variableEnd = variableEnd > fixed ? variableEnd : fixed;
        if (length < fixed || length > variableEnd) return std::nullopt;
        variableWidth = static_cast<int>(length - fixed + 1);
    } else if (answer && (mode == 0 || mode == 1 || mode == 8)) {
        if (length < fixed) return std::nullopt;
    } else if (length != fixed) {
        return std::nullopt;
    }
    if (length < 16) return std::nullopt;
    return layout;
}

std::optional<LayoutView> FindRecordDef(const Vl2Header& header, std::span<const std::uint8_t> data) {
    const int selector = data.empty() ? 0 : data[0];
    return pickLayout(header, selector);
}

bool CheckFieldRange(std::int32_t value, std::int32_t defaultValue, std::int32_t maximum) {
    if (maximum > 0 && defaultValue >= 0 && (value < defaultValue || value > maximum)) return false;
    if (defaultValue < 0 && value != maximum) return false;
    const std::int64_t magnitudeV = value < 0 ? -static_cast<std::int64_t>(value) : value;
    const std::int64_t magnitudeM = maximum < 0 ? -static_cast<std::int64_t>(maximum) : maximum;
    return magnitudeV <= magnitudeM;
}

const std::string& RecordDictQuery(int mode, int ken) {
    g_queryText.clear();
    switch (mode) {
    case 1:
    case 3:
        if (const RecordDef* def = recordDefOf(ken)) g_queryText = mode == 1 ? def->csvHeader : def->description;
        break;
    case 5:
        for (const RecordDef& def : recordDefs()) {
            if (def.description != kNotDefined) g_queryText += def.description + "\n";
        }
        break;
    case 6:
        for (const RecordDef& def : recordDefs()) {
            if (def.csvHeader != kNotDefined) g_queryText += def.description + "\n";
        }
        break;
    case 7: {
        const RecordDef* def = recordDefOf(ken);
        if (!def || ken >= 400 || !def->writeLayout) break;
        const LayoutHead h = def->writeLayout->head();
        if (h.marker != kMarkerOrdinary) break;
        const int shownG = h.G == 99 ? 63 : h.G;
        char buf[64];
        std::snprintf(buf, sizeof buf, "g%d;G%d;a%d;A%d", h.g, shownG, h.a, h.A);
        g_queryText = buf;
        g_groupDeptMax = h.A;
        g_groupDevMax = shownG;
        break;
    }
    default:
        break;
    }
    return g_queryText;
}

std::string RecordDefText(int layoutChoice, int style, int ken) {
    std::string text = style == 2 ? "N1|0|0;N5|00200|00999;S4|0000|FFFF;N4|0|9999;N2|0|63;" : "N5;S4;N4;N2;";
    const RecordDef* def = recordDefOf(ken);
    std::optional<LayoutView> layout;
    if (def) layout = layoutChoice == 0 ? def->writeLayout : std::optional<LayoutView>(def->readLayout);
    if (layout) {
        FieldCursor cursor(*layout);
        FieldDesc f;
        char buf[48];
        while (cursor.next(f)) {
            const char kind = (f.kind >= 'a' && f.kind <= 'z') ? static_cast<char>(f.kind - 32) : f.kind;
            if (style == 2) {
                std::snprintf(buf, sizeof buf, "%c%u|L%c|H%d;", kind, static_cast<unsigned>(f.width), f.defaultChar,
                              f.maximum);
            } else {
                std::snprintf(buf, sizeof buf, "%c%u;", kind, static_cast<unsigned>(f.width));
            }
            text += buf;
        }
    }
    text.pop_back();
    return text;
}

int ClassifyKenID(int ken) {
    // An ID without group information clears nothing: class 0, never the
    // class of the ID classified before it.
    if (RecordDictQuery(7, ken).empty()) return 0;
    if (g_groupDeptMax == 0) return g_groupDevMax == 0 ? 1 : 0;
    return g_groupDevMax == 0 ? 2 : 3;
}

}  // namespace records
