#include "records/record_dict.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "compiled_layout.h"
#include "layout_parser.h"
#include "platform/bytes.h"
#include "platform/numconv.h"

namespace records {

namespace {

using detail::CompiledLayout;
using detail::SubLayoutList;

std::uint16_t markerAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    return static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
}

LayoutHead readHead(std::span<const std::uint8_t> bytes) {
    LayoutHead h;
    platform::ByteReader r(bytes);
    h.marker = r.u16le();
    h.g = r.u8();
    h.G = r.u8();
    h.a = r.u8();
    h.A = r.i32le();
    return h;
}

// The field descriptors of the (sub-)layout whose head starts `bytes`, in
// line order: a group's descriptors as often as its repeat count (at least
// once), up to the end record or the next head.
std::vector<FieldDesc> unrollFields(std::span<const std::uint8_t> bytes) {
    std::vector<FieldDesc> fields;
    std::size_t pos = kLayoutRecordSize;  // past the head
    std::size_t groupStart = 0;
    std::int32_t groupLeft = 0;
    while (pos + kLayoutRecordSize <= bytes.size()) {
        const std::uint16_t marker = markerAt(bytes, pos);
        if (marker == kMarkerGroupStart) {
            platform::ByteReader r(bytes.subspan(pos + 5, 4));
            groupLeft = std::max(r.i32le(), 1);
            pos += kLayoutRecordSize;
            groupStart = pos;
            continue;
        }
        if (marker == kMarkerGroupEnd) {
            pos = --groupLeft > 0 ? groupStart : pos + kLayoutRecordSize;
            continue;
        }
        // The end record, or a head: the layout ends here.
        if (marker >= 0xFE00) break;
        platform::ByteReader r(bytes.subspan(pos, kLayoutRecordSize));
        FieldDesc f;
        f.width = r.u16le();
        f.kind = static_cast<char>(r.u8());
        f.conversion = static_cast<char>(r.u8());
        f.defaultChar = static_cast<char>(r.u8());
        f.maximum = r.i32le();
        fields.push_back(f);
        pos += kLayoutRecordSize;
    }
    return fields;
}

CompiledLayout compile(std::span<const std::uint8_t> bytes) {
    CompiledLayout c;
    c.head = readHead(bytes);
    c.bytes = bytes;
    c.fields = unrollFields(bytes);
    for (const FieldDesc& f : c.fields) c.codes.push_back(detail::fieldCodeOf(f));
    for (const FieldDesc& f : c.fields) {
        if (f.isVariable()) {
            c.hasVariable = true;
            c.variableEnd = c.fixedLength + f.width;
        } else {
            c.fixedLength += f.width;
        }
    }
    // The variable field is the last one, so its start is the fixed length.
    if (c.hasVariable) c.variableEnd = std::max(c.variableEnd, c.fixedLength);
    return c;
}

// 0..3 by the group information of a write layout (see ClassifyKenID).
int classOf(int ken, const std::optional<LayoutView>& writeLayout) {
    if (ken >= 400 || !writeLayout) return 0;
    const LayoutHead h = writeLayout->head();
    if (h.marker != kMarkerOrdinary) return 0;
    const int shownG = h.G == 99 ? 63 : h.G;
    if (h.A == 0) return shownG == 0 ? 1 : 0;
    return shownG == 0 ? 2 : 3;
}

// Record IDs up to this bound are found through the direct table.
constexpr int kIdLimit = 1024;

// The parsed and compiled dictionary: owns the packed layouts, their
// compiled forms and the RecordDefs that point into them.
struct Dictionary {
    std::vector<detail::ParsedEntry> parsed;
    std::vector<std::unique_ptr<CompiledLayout>> layouts;
    std::vector<std::unique_ptr<SubLayoutList>> lists;
    std::vector<RecordDef> defs;
    std::vector<int> classes;                      // by place in defs
    std::array<std::int16_t, kIdLimit> placeOfId;  // -1: no entry

    Dictionary() : parsed(detail::parseRecordDict(detail::recordDictSource())) {
        placeOfId.fill(-1);
        defs.reserve(parsed.size());
        for (const auto& p : parsed) {
            RecordDef d;
            d.ken = p.ken;
            if (p.writeLayout) d.writeLayout = add(*p.writeLayout);
            d.readLayout = add(p.readLayout);
            d.csvHeader = p.csvHeader;
            d.description = p.description;
            // The data file is part of the build: an ID past the table is a
            // fault of the build, found by the first test that loads it.
            if (d.ken >= kIdLimit) throw std::invalid_argument("record ID beyond the direct table");
            placeOfId[d.ken] = static_cast<std::int16_t>(defs.size());
            classes.push_back(classOf(d.ken, d.writeLayout));
            defs.push_back(std::move(d));
        }
    }

    LayoutView add(std::span<const std::uint8_t> bytes) {
        layouts.push_back(std::make_unique<CompiledLayout>(compile(bytes)));
        CompiledLayout* first = layouts.back().get();
        if (first->head.marker != kMarkerSubLayouts) return LayoutView(first);
        // A list: every head of type k (marker -10 - k) starts a sub-layout.
        auto list = std::make_unique<SubLayoutList>();
        list->placeOfType.fill(-1);
        for (std::size_t pos = 0; pos + kLayoutRecordSize <= bytes.size(); pos += kLayoutRecordSize) {
            const int k = static_cast<std::uint16_t>(-10 - markerAt(bytes, pos));
            if (k < 0 || k > 255 || list->placeOfType[static_cast<std::size_t>(k)] >= 0) continue;
            CompiledLayout* sub = first;
            if (pos != 0) {
                layouts.push_back(std::make_unique<CompiledLayout>(compile(bytes.subspan(pos))));
                sub = layouts.back().get();
            }
            sub->list = list.get();
            sub->place = list->layouts.size();
            list->placeOfType[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(list->layouts.size());
            list->layouts.push_back(sub);
        }
        lists.push_back(std::move(list));
        return LayoutView(first);
    }
};

const Dictionary& dictionary() {
    static const Dictionary dict;
    return dict;
}

// Module state: the text of the last query, valid until the next. The class
// of an ID is compiled with the dictionary, so no query leaves values behind
// for ClassifyKenID.
std::string g_queryText;

constexpr const char* kNotDefined = "not defined";

// One number field of the line header: characters outside 0-9 and A-F count
// as '0', and the number stops at its first non-digit (a hex letter).
std::int32_t headerNumber(std::string_view field) {
    std::int32_t v = 0;
    for (char c : field) {
        if (c >= '0' && c <= '9')
            v = v * 10 + (c - '0');
        else if (c >= 'A' && c <= 'F')
            break;
        else
            v *= 10;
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
    const RecordDef* def = recordDefOf(h.ken);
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

namespace detail {

FieldCode fieldCodeOf(const FieldDesc& f) {
    FieldCode c;
    switch (f.kind) {
        case 'b': c.op = FieldOp::Byte; break;
        case 'w': c.op = FieldOp::Word; break;
        case 'i': c.op = FieldOp::SignedWord; break;
        case 'l': c.op = FieldOp::Long; break;
        case 'z': c.op = FieldOp::Hex16; break;
        case 'v': c.op = FieldOp::Hex32; break;
        case 'd': c.op = FieldOp::Double; break;
        case 'f': c.op = FieldOp::Nibble; break;
        case 'A': c.op = FieldOp::Code; break;
        case 'W': c.op = FieldOp::CodeWord; break;
        case 'B': c.op = FieldOp::Character; break;
        case 'y': c.op = FieldOp::SmallHex; break;
        default: c.op = FieldOp::Text; break;
    }
    c.conversion = f.conversion;
    c.variable = f.isVariable();
    c.numeric = f.conversion == 'r' || f.conversion == 'R';
    c.ruleR = f.conversion == 'R';
    c.width = f.width;
    c.defaultValue = f.defaultValue();
    c.maximum = f.maximum;
    // CheckFieldRange as a range: default..maximum for a positive maximum
    // (empty when the default lies above it), the maximum alone for a
    // negative default, else every value of the maximum's magnitude.
    const std::int64_t d = c.defaultValue, m = c.maximum;
    const std::int64_t magnitude = m < 0 ? -m : m;
    if (d < 0) {
        c.low = c.high = m;
    } else if (m > 0) {
        c.low = d;
        c.high = m;
    } else {
        c.low = -magnitude;
        c.high = magnitude;
    }
    return c;
}

}  // namespace detail

std::int16_t vl2LineKen(std::string_view line) {
    return line.size() < 2 ? 0 : static_cast<std::int16_t>(headerNumber(line.substr(1, 5)));
}

LayoutHead LayoutView::head() const { return m_layout ? m_layout->head : LayoutHead{}; }

std::span<const std::uint8_t> LayoutView::bytes() const {
    return m_layout ? m_layout->bytes : std::span<const std::uint8_t>{};
}

std::span<const FieldDesc> LayoutView::fields() const {
    return m_layout ? std::span<const FieldDesc>(m_layout->fields) : std::span<const FieldDesc>{};
}

std::size_t LayoutView::fixedLength() const { return m_layout ? m_layout->fixedLength : 0; }
bool LayoutView::hasVariable() const { return m_layout && m_layout->hasVariable; }
std::size_t LayoutView::variableEnd() const { return m_layout ? m_layout->variableEnd : 0; }

LayoutView LayoutView::subLayout(int k) const {
    if (!m_layout || !m_layout->list || k < 0 || k > 255) return {};
    const SubLayoutList& list = *m_layout->list;
    const int place = list.placeOfType[static_cast<std::size_t>(k)];
    // Only the sub-layouts from this one on lie within its bytes.
    if (place < 0 || static_cast<std::size_t>(place) < m_layout->place) return {};
    return LayoutView(list.layouts[static_cast<std::size_t>(place)]);
}

std::span<const RecordDef> recordDefs() { return dictionary().defs; }

const RecordDef* recordDefOf(int ken) {
    const Dictionary& d = dictionary();
    if (ken < 0 || ken >= kIdLimit) return nullptr;
    const int place = d.placeOfId[static_cast<std::size_t>(ken)];
    return place < 0 ? nullptr : &d.defs[static_cast<std::size_t>(place)];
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

    const std::size_t fixed = layout->fixedLength();
    if (layout->hasVariable()) {
        if (length < fixed || length > layout->variableEnd()) return std::nullopt;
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
            break;
        }
        default: break;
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
    // Compiled with the dictionary from the same group information as query
    // mode 7; an ID without it is class 0, never the class of the ID
    // classified before it.
    const Dictionary& d = dictionary();
    if (ken < 0 || ken >= kIdLimit || d.placeOfId[static_cast<std::size_t>(ken)] < 0) return 0;
    return d.classes[static_cast<std::size_t>(d.placeOfId[static_cast<std::size_t>(ken)])];
}

}  // namespace records
