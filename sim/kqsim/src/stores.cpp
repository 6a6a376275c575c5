/*
 * Builds test records as VL2 text lines, turns such a line into a binary Record and hands records
 * to the scales that should hold them. The line builders return only text; recordFromVl2 parses
 * it, and putByClass stores the result in the Network. putArticles runs this whole path for a row
 * of article numbers. Nothing is kept between calls, so the Network passed in is the one state
 * that changes.
 */
#include "kqsim/stores.h"

#include <algorithm>
#include <cstdio>

#include "records/record_dict.h"
#include "records/vl2_codec.h"

namespace kqsim {
namespace {

// Lines of list answers (type 3, a first-record read): the codec reads them
// by the record's whole layout.
constexpr int kLineSteu = 3;

template <typename... Args>
std::string format(const char* f, Args... args) {
    // snprintf returns the length the full text would have had, so a longer result is cut to the
    // 1023 characters that fit before the terminator.
    char buffer[1024];
    const int n = std::snprintf(buffer, sizeof buffer, f, args...);
    return n < 0 ? std::string()
                 : std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string padded(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, std::min(text.size(), width)));
    s.resize(width, ' ');
    return s;
}

bool serves(const MapEntry& entry, std::uint16_t abt) {
    return std::find(entry.departments.begin(), entry.departments.end(), abt) != entry.departments.end();
}

}  // namespace

std::optional<Record> recordFromVl2(std::string_view line) {
    records::RecordData data;
    records::Vl2Header header;
    const int length = records::Vl2TextToRecord(line, data, header, records::Options{});
    // A negative length marks a line the codec can't read; otherwise it says how much of the
    // buffer belongs to the record.
    if (length < 0) return std::nullopt;
    return Record{static_cast<std::uint16_t>(header.ken), static_cast<std::uint16_t>(header.abt),
                  std::vector<std::uint8_t>(data.begin(), data.begin() + length)};
}

int putByClass(Network& net, const Record& r, int device) {
    const int recordClass = records::ClassifyKenID(r.ken);
    int taken = 0;
    for (int n = 1; n <= net.scaleCount(); ++n) {
        const MapEntry entry = net.mapEntry(n);
        bool take = false;
        // Class 1 goes to the whole network. Class 2, or a call with device 0, goes to the scales
        // serving the record's department, and other classes go to the scales with that device
        // number.
        if (recordClass == 1)
            take = true;
        else if (recordClass == 2 || device == 0)
            take = serves(entry, r.abt);
        else
            take = entry.device == device;
        if (!take) continue;
        net.putRecord(n, r);
        ++taken;
    }
    return taken;
}

std::string articleLine(std::uint32_t plu, std::uint16_t abt, std::string_view name) {
    // Values derive from plu so articles differ: plu 950 gets VK1 100 + 50 = 150 and Ean
    // 0000002000950.
    const std::string text = name.empty() ? format("Artikel %u", plu) : std::string(name);
    // Plu, Ean, Bezeichnung, VK1, VK2, MwSt1, MwSt2, EK, SANr, StP1, StP2,
    // StL1, StL2, Wgr, TaraNr, ArtFlg1, RGL, GGL, KText.
    return format("300207%04X%04u00%06u%013u", kLineSteu, abt, plu, 2000000u + plu) + padded(text, 100) +
           format("%08u%08u%1u%1u%08u%04u%08u%08u%08u%08u%04u%02u%4s%03u%03u%03u", 100u + plu % 900, 0u, 1u, 0u,
                  50u + plu % 400, 0u, 0u, 0u, 0u, 0u, 1u + plu % 50, 0u, "0000", 0u, 0u, 0u);
}

void putArticles(Network& net, std::uint16_t abt, std::uint32_t first, int count) {
    for (int i = 0; i < count; ++i) {
        // A line that doesn't parse is skipped, and the loop goes on.
        if (auto r = recordFromVl2(articleLine(first + static_cast<std::uint32_t>(i), abt))) putByClass(net, *r);
    }
}

std::string departmentLine(std::uint16_t abt, std::string_view name) {
    return format("300206%04X%04u00%04u", kLineSteu, abt, abt) + padded(name, 20) + format("%04u%02u", 0u, 0u);
}

std::string blockLine(std::uint32_t plu, std::uint16_t abt, int block, std::string_view text) {
    return format("300209%04X%04u00%06u%1d", kLineSteu, abt, plu, block) + std::string(text);
}

std::string textDatabaseLine(std::uint16_t number, std::uint16_t abt, int device, int maxRecords, int usedRecords) {
    return format("300297%04X%04u%02d%05u%05d%05d%05d", kLineSteu, abt, device, number, maxRecords, usedRecords,
                  maxRecords - usedRecords);
}

}  // namespace kqsim
