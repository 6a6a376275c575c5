/*
 * Converts between cabinet structures in memory and their bytes on disk, and between DOS and
 * calendar times. For writing, the size functions work out the layout first; cabinetHead then
 * fills a buffer of exactly that size, and cabinetBytes appends the data blocks in the order the
 * offsets assumed. For reading, parseHeader and parseFileEntry refuse cut-off input, and nameParts
 * splits an entry's name into path parts for use below a destination folder.
 */
#include "cabinet/cab_format.h"

#include <array>

#include "platform/bytes.h"

namespace cabinet {

std::optional<CabInfo> parseHeader(std::span<const std::uint8_t> bytes) {
    platform::ByteReader r(bytes);
    // The reads follow the field order of the header, and the skips pass over its reserved fields,
    // so none can be moved. Only the signature and the length are judged; version, counts and
    // offsets are returned as found.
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
    // One test after the last read covers all the fields, so a header cut off anywhere is refused.
    if (!r.ok()) return std::nullopt;
    return h;
}

std::uint32_t cabChecksum(std::span<const std::uint8_t> bytes, std::uint32_t seed) {
    std::uint32_t sum = seed;
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) sum ^= platform::loadU32le(bytes.subspan(i).first<4>());
    std::uint32_t rest = 0;
    // Bytes 01 02 03 04 05 06 with seed 0 give the word 0x04030201 and the rest 0x0506, so the sum
    // is 0x04030707. With no bytes left over the rest is 0 and changes nothing.
    for (; i < bytes.size(); ++i) rest = (rest << 8) | bytes[i];
    return sum ^ rest;
}

std::uint32_t blockChecksum(const CabDataBlock& block) {
    std::array<std::uint8_t, 4> sizes{};
    platform::storeU16le(std::span<std::uint8_t, 2>(sizes.data(), 2), static_cast<std::uint16_t>(block.data.size()));
    platform::storeU16le(std::span<std::uint8_t, 2>(sizes.data() + 2, 2), block.uncompressed);
    // The reserve is all zeros and is word-aligned after the sizes, so it
    // leaves the sum as it is.
    return cabChecksum(sizes, cabChecksum(block.data, 0));
}

namespace {

// The flags, the offsets and the written bytes all depend on this one test; if they disagreed,
// every field after the header would be misplaced.
bool hasReserve(const CabinetContent& cab) {
    return cab.reserveHeader != 0 || cab.reserveFolder != 0 || cab.reserveData != 0;
}

std::uint16_t headerFlags(const CabinetContent& cab) {
    std::uint16_t flags = 0;
    if (cab.hasPrev) flags |= kFlagPrevCabinet;
    if (cab.hasNext) flags |= kFlagNextCabinet;
    if (hasReserve(cab)) flags |= kFlagReservePresent;
    return flags;
}

std::size_t filesOffset(const CabinetContent& cab) {
    std::size_t n = kHeaderSize;
    // The four bytes of reserve sizes count even when only the folder or data reserve is set. One
    // folder with a 4-byte reserve and no set names puts the files at 36 + 4 + 8 + 4 = 52.
    if (hasReserve(cab)) n += kReserveSizesSize + cab.reserveHeader;
    if (cab.hasPrev) n += cab.prevCabinet.size() + 1 + cab.prevDisk.size() + 1;
    if (cab.hasNext) n += cab.nextCabinet.size() + 1 + cab.nextDisk.size() + 1;
    return n + cab.folders.size() * (kFolderEntrySize + cab.reserveFolder);
}

void zeroTerminated(platform::ByteWriter& w, const std::string& text) { w.text(text, text.size() + 1); }

}  // namespace

std::size_t blockSize(std::size_t dataBytes, std::uint32_t reserveData) {
    return kDataBlockHeaderSize + reserveData + dataBytes;
}

std::size_t headSize(const CabinetContent& cab) {
    std::size_t n = filesOffset(cab);
    // Each name takes its bytes and a terminating zero: "a.txt" adds 16 + 5 + 1 = 22 bytes.
    for (const CabFileEntry& f : cab.files) n += kFileEntrySize + f.name.size() + 1;
    return n;
}

std::size_t cabinetSize(const CabinetContent& cab) {
    std::size_t n = headSize(cab);
    for (const CabFolderPart& folder : cab.folders)
        for (const CabDataBlock& b : folder.blocks) n += blockSize(b.data.size(), cab.reserveData);
    return n;
}

std::vector<std::uint8_t> cabinetHead(const CabinetContent& cab) {
    // The buffer gets its full size before anything is written, so a field added below must also
    // be counted in filesOffset or headSize.
    std::vector<std::uint8_t> out(headSize(cab));
    platform::ByteWriter w(out);
    w.text("MSCF", 4);
    w.u32le(0);
    w.u32le(static_cast<std::uint32_t>(cabinetSize(cab)));
    w.u32le(0);
    w.u32le(static_cast<std::uint32_t>(filesOffset(cab)));
    w.u32le(0);
    w.u8(3);
    w.u8(1);
    // Counts are narrowed to the width of their fields without a check; the caller keeps folders
    // and files to at most 65535 each.
    w.u16le(static_cast<std::uint16_t>(cab.folders.size()));
    w.u16le(static_cast<std::uint16_t>(cab.files.size()));
    w.u16le(headerFlags(cab));
    w.u16le(cab.setID);
    w.u16le(cab.iCabinet);
    if (hasReserve(cab)) {
        w.u16le(static_cast<std::uint16_t>(cab.reserveHeader));
        w.u8(static_cast<std::uint8_t>(cab.reserveFolder));
        w.u8(static_cast<std::uint8_t>(cab.reserveData));
        w.fill(cab.reserveHeader);
    }
    if (cab.hasPrev) {
        zeroTerminated(w, cab.prevCabinet);
        zeroTerminated(w, cab.prevDisk);
    }
    if (cab.hasNext) {
        zeroTerminated(w, cab.nextCabinet);
        zeroTerminated(w, cab.nextDisk);
    }
    // The data starts right behind the head, and each folder starts where the blocks of the one
    // before end. With a 100-byte head and a first folder of two 50-byte blocks without reserve,
    // the folders start at 100 and 100 + 2 * 58 = 216.
    std::size_t dataAt = out.size();
    for (const CabFolderPart& folder : cab.folders) {
        w.u32le(static_cast<std::uint32_t>(dataAt));
        w.u16le(static_cast<std::uint16_t>(folder.blocks.size()));
        w.u16le(folder.typeCompress);
        w.fill(cab.reserveFolder);
        for (const CabDataBlock& b : folder.blocks) dataAt += blockSize(b.data.size(), cab.reserveData);
    }
    for (const CabFileEntry& f : cab.files) {
        w.u32le(f.cbFile);
        w.u32le(f.uoffFolderStart);
        w.u16le(f.iFolder);
        w.u16le(f.date);
        w.u16le(f.time);
        w.u16le(f.attribs);
        zeroTerminated(w, f.name);
    }
    return out;
}

std::vector<std::uint8_t> dataBlockBytes(const CabDataBlock& block, std::uint32_t reserveData) {
    std::vector<std::uint8_t> out(blockSize(block.data.size(), reserveData));
    platform::ByteWriter w(out);
    w.u32le(blockChecksum(block));
    w.u16le(static_cast<std::uint16_t>(block.data.size()));
    w.u16le(block.uncompressed);
    w.fill(reserveData);
    w.bytes(block.data);
    return out;
}

std::vector<std::uint8_t> cabinetBytes(const CabinetContent& cab) {
    std::vector<std::uint8_t> out = cabinetHead(cab);
    for (const CabFolderPart& folder : cab.folders) {
        for (const CabDataBlock& b : folder.blocks) {
            // The same data reserve must be used here as in cabinetHead, or the blocks would not
            // lie at the offsets written there.
            const std::vector<std::uint8_t> block = dataBlockBytes(b, cab.reserveData);
            out.insert(out.end(), block.begin(), block.end());
        }
    }
    return out;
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
    // This test must come before the subspan, which is undefined for a span shorter than the fixed
    // 16 bytes.
    if (!r.ok()) return std::nullopt;
    const auto rest = bytes.subspan(kFileEntrySize);
    std::size_t n = 0;
    while (n < rest.size() && rest[n] != 0) ++n;
    // Reaching the end means no terminating zero was found. An empty name with its zero is
    // accepted.
    if (n == rest.size()) return std::nullopt;
    e.name.assign(reinterpret_cast<const char*>(rest.data()), n);
    // The size includes the terminating zero, so a caller can step straight to the next entry.
    return std::pair{std::move(e), kFileEntrySize + n + 1};
}

std::uint16_t dosDate(const platform::LocalTime& t) {
    // DOS dates start in 1980 and end in 2107; times outside are clamped.
    const int year = t.year < 1980 ? 0 : (t.year > 2107 ? 127 : t.year - 1980);
    // Seven bits of year, four of month, five of day: 15 March 2024 is 44 << 9 | 3 << 5 | 15 =
    // 0x586F. Only the year is clamped, so month and day must already be in range or they spill
    // into the neighbouring field.
    return static_cast<std::uint16_t>((year << 9) | (t.month << 5) | t.day);
}

std::uint16_t dosTime(const platform::LocalTime& t) {
    // Halving the seconds fits them into five bits and drops an odd one: 13:45:31 is stored as
    // 0x6DAF and reads back as 13:45:30.
    return static_cast<std::uint16_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

platform::LocalTime fromDos(std::uint16_t date, std::uint16_t time) {
    // A cabinet is outside input: fields out of their range are clamped so
    // that every date reads as a calendar date.
    auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    // A date of 0 has month 0 and day 0 and becomes 1 January 1980. A time of 0xFFFF holds 31, 63
    // and 62 and becomes 23:59:59.
    return platform::civilTime(1980 + (date >> 9), clamp((date >> 5) & 0x0F, 1, 12), clamp(date & 0x1F, 1, 31),
                               clamp(time >> 11, 0, 23), clamp((time >> 5) & 0x3F, 0, 59),
                               clamp((time & 0x1F) * 2, 0, 59));
}

std::optional<std::vector<std::string>> nameParts(std::string_view name) {
    if (name.empty() || name.front() == '\\' || name.front() == '/') return std::nullopt;
    if (name.find(':') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound includes the size itself: after a trailing separator start equals it, and the last
    // part is empty and dropped.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("\\/", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        // Refused wherever it stands, even in "a/../b", which would stay inside. A name such as
        // "a\.\b//c.txt" gives a, b and c.txt.
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

}  // namespace cabinet
