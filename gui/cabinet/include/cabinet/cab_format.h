#pragma once
// The fixed parts of a cabinet file: its header and its file entries. The
// compression itself is left to the cabinet libraries; this is what the
// packer reads by itself to tell a cabinet, list its entries and follow a
// set. All fields are little-endian.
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
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace cabinet {

inline constexpr std::size_t kHeaderSize = 36;
inline constexpr std::size_t kFileEntrySize = 16;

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

// The 36-byte header; nullopt when the bytes are too short or the signature
// is not "MSCF".
std::optional<CabInfo> parseHeader(std::span<const std::uint8_t> bytes);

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
