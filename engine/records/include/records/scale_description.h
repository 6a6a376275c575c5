#pragma once
// Two records a scale answers about itself: record 320, its description
// (weighing cells, printer, memory, network, keyboard, wireless and USB),
// which the extended network map joins with the map entry; and record 314
// read with the selector 1003, which carries the version text of the
// scale's USB part. The engine decodes them; the simulator encodes them.
//
// Record 320, data layout (multi-byte values little-endian; the texts are
// zero-terminated inside their fields):
//   off size field
//     0   2  ScaleType
//     2  12  CellVersion
//    14   7  cell 1: Digit i16, Range i32, Decimal u8
//    21   7  cell 2
//    28   7  cell 3
//    35  12  PrinterVersion
//    47   1  PrinterType
//    48   1  EthMode
//    49   4  RamInt  (i32)
//    53   4  RamExt  (i32)
//    57   4  EEProm  (i32)
//    61  13  MAC
//    74  16  Netmask
//    90  16  Gateway
//   106   2  NetTimming
//   108  12  BootLoaderVersion
//   120   2  TotalKeys
//   122   5  KeyBVersion
//   127   1  Wireless
//   128   1  Usb       1 plugged
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace records {

inline constexpr std::uint16_t kScaleDescriptionKen = 320;
inline constexpr std::size_t kScaleDescriptionSize = 129;

struct WeighingCell {
    std::int16_t Digit = 0;
    std::int32_t Range = 0;
    std::uint8_t Decimal = 0;
};

// The texts hold the field's characters up to its first zero byte.
struct ScaleDescription {
    std::uint16_t ScaleType = 0;
    std::string CellVersion;
    std::array<WeighingCell, 3> Cells{};
    std::string PrinterVersion;
    std::uint8_t PrinterType = 0;
    std::uint8_t EthMode = 0;
    std::int32_t RamInt = 0;
    std::int32_t RamExt = 0;
    std::int32_t EEProm = 0;
    std::string MAC;
    std::string Netmask;
    std::string Gateway;
    std::uint16_t NetTimming = 0;
    std::string BootLoaderVersion;
    std::uint16_t TotalKeys = 0;
    std::string KeyBVersion;
    std::uint8_t Wireless = 0;
    std::uint8_t Usb = 0;
};

// The field sizes of the texts, for readers that show them cut.
inline constexpr std::size_t kVersionTextSize = 12;
inline constexpr std::size_t kMacTextSize = 13;
inline constexpr std::size_t kAddressTextSize = 16;
inline constexpr std::size_t kKeyboardTextSize = 5;

using ScaleDescriptionBytes = std::array<std::uint8_t, kScaleDescriptionSize>;

ScaleDescription decodeScaleDescription(std::span<const std::uint8_t, kScaleDescriptionSize> bytes);
// Texts longer than their field are cut to it (and then carry no zero).
ScaleDescriptionBytes encodeScaleDescription(const ScaleDescription& d);

// Record 314 with the selector 1003 in its first four data bytes: the USB
// version text, zero-terminated, in the 25 bytes from data byte 12.
inline constexpr std::uint16_t kUsbVersionKen = 314;
inline constexpr std::uint32_t kUsbVersionSelector = 1003;
inline constexpr std::size_t kUsbVersionRequestLength = 485;
inline constexpr std::size_t kUsbVersionTextAt = 12;
inline constexpr std::size_t kUsbVersionTextSize = 25;

}  // namespace records
