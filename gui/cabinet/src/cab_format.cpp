#include "cabinet/cab_format.h"

#include "platform/bytes.h"

namespace cabinet {

std::optional<CabInfo> parseHeader(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    if (r.text(4) != "MSCF") return std::nullopt;
    CabInfo h;
    r.skip(4);
    h.cbCabinet = r.u32le();
    r.skip(4);
    h.coffFiles = r.u32le();
    r.skip(4);
    h.versionMinor = r.u8();
    h.versionMajor = r.u8();
    h.cFolders = r.u16le();
    h.cFiles = r.u16le();
    h.flags = r.u16le();
    h.setID = r.u16le();
    h.iCabinet = r.u16le();
    if (!r.ok()) return std::nullopt;
    return h;
}

std::optional<std::pair<CabFileEntry, std::size_t>> parseFileEntry(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    CabFileEntry e;
    e.cbFile = r.u32le();
    e.uoffFolderStart = r.u32le();
    e.iFolder = r.u16le();
    e.date = r.u16le();
    e.time = r.u16le();
    e.attribs = r.u16le();
    if (!r.ok()) return std::nullopt;
    const auto rest = bytes.subspan(kFileEntrySize);
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    if (n == rest.size()) return std::nullopt;
    e.name.assign(reinterpret_cast<const char*>(rest.data()), n);
    return std::pair{std::move(e), kFileEntrySize + n + 1};
}

std::uint16_t dosDate(const platform::LocalTime& t) {
    // DOS dates start in 1980 and end in 2107; times outside are clamped.
    const int year = t.year < 1980 ? 0 : (t.year > 2107 ? 127 : t.year - 1980);
    return static_cast<std::uint16_t>((year << 9) | (t.month << 5) | t.day);
}

std::uint16_t dosTime(const platform::LocalTime& t) {
    return static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

platform::LocalTime fromDos(std::uint16_t date, std::uint16_t time) {
    // A cabinet is outside input: fields out of their range are clamped so
    // that every date reads as a calendar date.
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    return platform::civilTime(1980 + (date >> 9), clamp((date >> 5) & 0x0F, 1, 12), clamp(date & 0x1F, 1, 31),
                               clamp(time >> 11, 0, 23), clamp((time >> 5) & 0x3F, 0, 59), clamp((time & 0x1F) * 2, 0, 59));
}

std::optional<std::vector<std::string>> nameParts(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;
    if (name.find(':') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("\\/", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

}  // namespace cabinet
