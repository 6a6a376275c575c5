#include "cab_builder.h"

#include <vector>

#include "cabinet/cab_format.h"
#include "platform/bytes.h"

namespace cabtest {

std::string buildCabinet(const BuiltCabinet& cab) {
    std::string strings;
    std::uint16_t flags = 0;
    if (!cab.prevCabinet.empty()) {
        flags |= cabinet::kFlagPrevCabinet;
        strings += cab.prevCabinet + '\0' + cab.prevDisk + '\0';
    }
    if (!cab.nextCabinet.empty()) {
        flags |= cabinet::kFlagNextCabinet;
        strings += cab.nextCabinet + '\0' + cab.nextDisk + '\0';
    }
    std::string data;
    std::size_t entriesSize = 0;
    for (const BuiltFile& f : cab.files) {
        data += f.data;
        entriesSize += cabinet::kFileEntrySize + f.name.size() + 1;
    }
    const std::size_t folderAt = cabinet::kHeaderSize + strings.size();
    const std::size_t filesAt = folderAt + 8;
    const std::size_t dataAt = filesAt + entriesSize;
    const std::size_t total = dataAt + 8 + data.size();

    std::vector<std::uint8_t> out(total);
    platform::ByteWriter w(out);
    w.text("MSCF", 4);
    w.u32le(0);
    w.u32le(static_cast<std::uint32_t>(total));
    w.u32le(0);
    w.u32le(static_cast<std::uint32_t>(filesAt));
    w.u32le(0);
    w.u8(3);
    w.u8(1);
    w.u16le(1);
    w.u16le(static_cast<std::uint16_t>(cab.files.size()));
    w.u16le(flags);
    w.u16le(cab.setId);
    w.u16le(cab.iCabinet);
    w.bytes(platform::asBytes(strings));
    // CFFOLDER: first data block, block count, no compression.
    w.u32le(static_cast<std::uint32_t>(dataAt));
    w.u16le(1);
    w.u16le(0);
    std::uint32_t offset = 0;
    for (const BuiltFile& f : cab.files) {
        w.u32le(static_cast<std::uint32_t>(f.data.size()));
        w.u32le(offset);
        w.u16le(0);
        w.u16le(f.date);
        w.u16le(f.time);
        w.u16le(f.attribs);
        w.text(f.name, f.name.size() + 1);
        offset += static_cast<std::uint32_t>(f.data.size());
    }
    // CFDATA: checksum 0 means "none".
    w.u32le(cab.badChecksum ? 0x12345678u : 0u);
    w.u16le(static_cast<std::uint16_t>(data.size()));
    w.u16le(static_cast<std::uint16_t>(data.size()));
    w.bytes(platform::asBytes(data));
    return std::string(out.begin(), out.end());
}

}  // namespace cabtest
