/*
 * Turns a BuiltCabinet into the bytes of a cabinet by filling a CabinetContent and handing it to
 * the production serializer, cabinetBytes. The data of the files is joined into one stored block
 * in one folder, so names, set fields and neighbours reach the cabinet as given. A wrong checksum
 * is patched in afterwards.
 */
#include "cab_builder.h"

#include "cabinet/cab_format.h"
#include "platform/bytes.h"

namespace cabtest {

std::string buildCabinet(const BuiltCabinet& b) {
    cabinet::CabinetContent cab;
    cab.setID = b.setId;
    cab.iCabinet = b.iCabinet;
    cab.hasPrev = !b.prevCabinet.empty();
    cab.prevCabinet = b.prevCabinet;
    cab.prevDisk = b.prevDisk;
    cab.hasNext = !b.nextCabinet.empty();
    cab.nextCabinet = b.nextCabinet;
    cab.nextDisk = b.nextDisk;
    cabinet::CabFolderPart folder;
    cabinet::CabDataBlock block;
    std::uint32_t offset = 0;
    for (const BuiltFile& f : b.files) {
        cabinet::CabFileEntry e;
        e.cbFile = static_cast<std::uint32_t>(f.data.size());
        // Offsets run on through the joined data: files of 3 and 5 bytes start at 0 and 3.
        e.uoffFolderStart = offset;
        e.date = f.date;
        e.time = f.time;
        e.attribs = f.attribs;
        e.name = f.name;
        cab.files.push_back(e);
        block.data.insert(block.data.end(), f.data.begin(), f.data.end());
        offset += e.cbFile;
    }
    // The size field has 16 bits, so the data of all files together must stay below 65536 bytes.
    block.uncompressed = static_cast<std::uint16_t>(block.data.size());
    folder.blocks.push_back(block);
    cab.folders.push_back(folder);
    auto bytes = cabinet::cabinetBytes(cab);
    if (b.badChecksum) {
        // The one block's checksum field follows the header, the names, the
        // folder entry and the file entries.
        const std::size_t at = cabinet::headSize(cab);
        platform::storeU32le(std::span<std::uint8_t, 4>(bytes.data() + at, 4), 0x12345678u);
    }
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace cabtest
