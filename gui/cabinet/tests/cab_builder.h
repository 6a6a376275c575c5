#pragma once
// Builds uncompressed cabinets of one folder and one block, for cabinets no
// honest tool makes: hostile names, sets that loop, damaged blocks.
#include <cstdint>
#include <string>
#include <vector>

namespace cabtest {

struct BuiltFile {
    std::string name;
    std::string data;
    std::uint16_t attribs = 0x20;
    std::uint16_t date = (34 << 9) | (7 << 5) | 13;   // 2014-07-13
    std::uint16_t time = (21 << 11) | (5 << 5) | 15;  // 21:05:30
};

struct BuiltCabinet {
    std::vector<BuiltFile> files;
    std::uint16_t setId = 0x4D2B;
    std::uint16_t iCabinet = 0;
    std::string prevCabinet, prevDisk;  // a previous cabinet when prevCabinet is not empty
    std::string nextCabinet, nextDisk;  // a next cabinet when nextCabinet is not empty
    bool badChecksum = false;           // the data block carries a wrong checksum (else a right one)
};

// The cabinet's bytes: one folder without compression, one data block.
std::string buildCabinet(const BuiltCabinet& cab);

}  // namespace cabtest
