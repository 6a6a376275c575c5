#pragma once
// The layout of a cabinet file: what the packer reads by itself to tell a
// cabinet, list its entries and follow a set, and what its writer puts
// down. Decompression is left to libmspack; the writer's blocks are stored
// or MSZIP (cab_mszip.h). All fields are little-endian.
//
// Header (CFHEADER), 36 bytes and optional parts:
//   offset size field
//   0      4    signature "MSCF"
//   4      4    reserved
//   8      4    cbCabinet      size of this cabinet file
//   12     4    reserved
//   16     4    coffFiles      offset of the first file entry
//   20     4    reserved
//   24     1    versionMinor   (3)
//   25     1    versionMajor   (1)
//   26     2    cFolders
//   28     2    cFiles
//   30     2    flags          1 previous cabinet, 2 next cabinet, 4 reserve
//   32     2    setID
//   34     2    iCabinet       number of this cabinet in its set, from 0
//   36     2    cbCFHeader     only with flag 4, then 1 cbCFFolder,
//                              1 cbCFData and cbCFHeader reserved bytes
//   ..     z    szCabinetPrev, szDiskPrev  only with flag 1
//   ..     z    szCabinetNext, szDiskNext  only with flag 2
//   then cFolders folder entries, at coffFiles the cFiles file entries, and
//   the data blocks of the folders.
//
// Folder entry (CFFOLDER), 8 bytes and cbCFFolder reserved bytes:
//   0      4    coffCabStart   offset of the folder's first data block
//   4      2    cCFData        number of its data blocks in this cabinet
//   6      2    typeCompress   0 stored, 1 MSZIP, 2 Quantum, 3 LZX (window
//                              level in the high byte)
//
// File entry (CFFILE), 16 bytes and the name:
//   0      4    cbFile         uncompressed size
//   4      4    uoffFolderStart
//   8      2    iFolder        0xFFFD..0xFFFF for files split across cabinets
//   10     2    date           DOS date, local time
//   12     2    time           DOS time, local time
//   14     2    attribs        1 read-only, 2 hidden, 4 system, 0x20 archive,
//                              0x40 run after extraction, 0x80 UTF-8 name
//   16     z    szName         path inside the cabinet, '\' separated
//
// Data block (CFDATA), 8 bytes, cbCFData reserved bytes and the data:
//   0      4    csum           checksum (cabChecksum), 0 for none
//   4      2    cbData         bytes of data that follow
//   6      2    cbUncomp       bytes they unpack to (at most 32768)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace cabinet {

inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kReserveSizesSize = 4;
inline constexpr std::size_t kFolderEntrySize = 8;
inline constexpr std::size_t kFileEntrySize = 16;
inline constexpr std::size_t kDataBlockHeaderSize = 8;

// The format's limits: a block unpacks to at most 32 KiB, a folder holds at
// most 65535 blocks, reserves fit their size fields, names (with their
// terminating zero) fit 256 bytes.
inline constexpr std::size_t kMaxBlockUncompressed = 32768;
inline constexpr std::size_t kMaxBlocksPerFolder = 0xFFFF;
inline constexpr std::uint32_t kMaxHeaderReserve = 60000;
inline constexpr std::uint32_t kMaxFolderReserve = 255;
inline constexpr std::uint32_t kMaxDataReserve = 255;
inline constexpr std::size_t kMaxNameLength = 255;

// iFolder of a file that lies in more than one cabinet: it began in an
// earlier one, goes on in a later one, or both.
inline constexpr std::uint16_t kFolderContinuedFromPrev = 0xFFFD;
inline constexpr std::uint16_t kFolderContinuedToNext = 0xFFFE;
inline constexpr std::uint16_t kFolderContinuedPrevAndNext = 0xFFFF;
inline bool continuedFromPrev(std::uint16_t iFolder) {
    return iFolder == kFolderContinuedFromPrev || iFolder == kFolderContinuedPrevAndNext;
}
inline bool continuedToNext(std::uint16_t iFolder) {
    return iFolder == kFolderContinuedToNext || iFolder == kFolderContinuedPrevAndNext;
}

inline constexpr std::uint16_t kCompressNone = 0;
inline constexpr std::uint16_t kCompressMsZip = 1;

inline constexpr std::uint16_t kFlagPrevCabinet = 0x0001;
inline constexpr std::uint16_t kFlagNextCabinet = 0x0002;
inline constexpr std::uint16_t kFlagReservePresent = 0x0004;

inline constexpr std::uint16_t kAttrReadOnly = 0x01;
inline constexpr std::uint16_t kAttrHidden = 0x02;
inline constexpr std::uint16_t kAttrSystem = 0x04;
inline constexpr std::uint16_t kAttrArchive = 0x20;
inline constexpr std::uint16_t kAttrRunAfterExtract = 0x40;
inline constexpr std::uint16_t kAttrNameIsUtf = 0x80;
// The attributes a file keeps on its way into and out of a cabinet.
inline constexpr std::uint16_t kKeptAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// What the header says about a cabinet (the cabinet library's cabinet information).
struct CabInfo {
    std::uint32_t cbCabinet = 0;
    std::uint32_t coffFiles = 0;
    std::uint8_t versionMinor = 0;
    std::uint8_t versionMajor = 0;
    std::uint16_t cFolders = 0;
    std::uint16_t cFiles = 0;
    std::uint16_t flags = 0;
    std::uint16_t setID = 0;
    std::uint16_t iCabinet = 0;
    bool hasReserve() const { return (flags & kFlagReservePresent) != 0; }
    bool hasPrev() const { return (flags & kFlagPrevCabinet) != 0; }
    bool hasNext() const { return (flags & kFlagNextCabinet) != 0; }
};

struct CabFileEntry {
    std::uint32_t cbFile = 0;
    std::uint32_t uoffFolderStart = 0;
    std::uint16_t iFolder = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint16_t attribs = 0;
    std::string name;
};

// One data block as it lies in the cabinet: its (compressed) bytes and the
// number of bytes they unpack to.
struct CabDataBlock {
    std::vector<std::uint8_t> data;
    std::uint16_t uncompressed = 0;
};

// The part of a folder that lies in one cabinet.
struct CabFolderPart {
    std::uint16_t typeCompress = kCompressNone;
    std::vector<CabDataBlock> blocks;
};

// Everything a cabinet file holds, for writing it. A reserve area is
// written (flag 4) when any of the three reserves is not 0; reserved bytes
// are zeros.
struct CabinetContent {
    std::uint16_t setID = 0;
    std::uint16_t iCabinet = 0;
    std::uint32_t reserveHeader = 0;
    std::uint32_t reserveFolder = 0;
    std::uint32_t reserveData = 0;
    bool hasPrev = false;
    std::string prevCabinet, prevDisk;
    bool hasNext = false;
    std::string nextCabinet, nextDisk;
    std::vector<CabFolderPart> folders;
    std::vector<CabFileEntry> files;
};

// The 36-byte header; nullopt when the bytes are too short or the signature
// is not "MSCF".
std::optional<CabInfo> parseHeader(std::span<const std::uint8_t> bytes);

// The block checksum of the format: the bytes as little-endian 32-bit words
// XORed into `seed`, and the one to three bytes left over packed first byte
// highest (three bytes a, b, c give a<<16 | b<<8 | c) and XORed in too.
// A block's checksum is that of cbData and cbUncomp (and its zero reserve)
// seeded with that of its data.
std::uint32_t cabChecksum(std::span<const std::uint8_t> bytes, std::uint32_t seed);
// The checksum field of a data block with the given data.
std::uint32_t blockChecksum(const CabDataBlock& block);

// Bytes a data block takes in a cabinet with the given data reserve.
std::size_t blockSize(std::size_t dataBytes, std::uint32_t reserveData);
// Bytes of everything in front of the data blocks: header, reserve, set
// names, folder entries and file entries.
std::size_t headSize(const CabinetContent& cab);
// The whole cabinet's size (the cbCabinet field).
std::size_t cabinetSize(const CabinetContent& cab);
// The cabinet's bytes in front of its data blocks, with every offset set.
std::vector<std::uint8_t> cabinetHead(const CabinetContent& cab);
// One data block as it is written.
std::vector<std::uint8_t> dataBlockBytes(const CabDataBlock& block, std::uint32_t reserveData);
// The whole cabinet.
std::vector<std::uint8_t> cabinetBytes(const CabinetContent& cab);

// The file entry at the start of `bytes` and the number of bytes it takes;
// nullopt when the entry or its zero-terminated name is cut off.
std::optional<std::pair<CabFileEntry, std::size_t>> parseFileEntry(std::span<const std::uint8_t> bytes);

// DOS date and time (two seconds resolution) of a local calendar time, and back.
std::uint16_t dosDate(const platform::LocalTime& t);
std::uint16_t dosTime(const platform::LocalTime& t);
platform::LocalTime fromDos(std::uint16_t date, std::uint16_t time);

// The parts of the path of a name inside a cabinet, for writing it below a
// destination folder: '\' and '/' both separate (Windows takes either), and
// empty and "." parts fall away. nullopt for a name that would leave the
// destination: an absolute name, a name with a drive or stream (':'), any
// ".." part, or nothing left.
std::optional<std::vector<std::string>> nameParts(std::string_view name);

}  // namespace cabinet
