// Record 320, the scale's description: every field from its place, the
// texts up to their zero byte or the field's end, and both directions.
#include "records/scale_description.h"

#include <gtest/gtest.h>

#include <string>

#include "golden_bytes.h"

namespace records {
namespace {

using testing_bytes::littleEndian;

// Works out the expected text straight from the raw bytes, so the decoder is not checked against
// itself. The bound is tested before the byte is read: a field filled to its end with no zero byte
// gives all its characters and nothing of the next field.
std::string textAt(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t size) {
    std::string s;
    for (std::size_t i = at; i < at + size && bytes[i] != 0; ++i) s += static_cast<char>(bytes[i]);
    return s;
}

TEST(ScaleDescriptionGolden, ReadsEveryFieldFromItsPlace) {
    const auto bytes = testing_bytes::golden<kScaleDescriptionSize>();
    const ScaleDescription d = decodeScaleDescription(bytes);
    // The value is widened to 64 bits so that signed and unsigned fields of one, two and four
    // bytes fit the same column.
    struct Number {
        const char* name;
        std::int64_t value;
        std::size_t at;
        std::size_t size;
        bool isSigned;
    };
    // The fields are packed without alignment. Each cell takes 7 bytes (2 + 4 + 1), so the three
    // cells start at 14, 21 and 28; the places left out here are those of the texts below.
    const Number numbers[] = {
        {"ScaleType", d.ScaleType, 0, 2, false},
        {"Digit1", d.Cells[0].Digit, 14, 2, true},
        {"Range1", d.Cells[0].Range, 16, 4, true},
        {"Decimal1", d.Cells[0].Decimal, 20, 1, false},
        {"Digit2", d.Cells[1].Digit, 21, 2, true},
        {"Range2", d.Cells[1].Range, 23, 4, true},
        {"Decimal2", d.Cells[1].Decimal, 27, 1, false},
        {"Digit3", d.Cells[2].Digit, 28, 2, true},
        {"Range3", d.Cells[2].Range, 30, 4, true},
        {"Decimal3", d.Cells[2].Decimal, 34, 1, false},
        {"PrinterType", d.PrinterType, 47, 1, false},
        {"EthMode", d.EthMode, 48, 1, false},
        {"RamInt", d.RamInt, 49, 4, true},
        {"RamExt", d.RamExt, 53, 4, true},
        {"EEProm", d.EEProm, 57, 4, true},
        {"NetTimming", d.NetTimming, 106, 2, false},
        {"TotalKeys", d.TotalKeys, 120, 2, false},
        {"Wireless", d.Wireless, 127, 1, false},
        {"Usb", d.Usb, 128, 1, false},
    };
    for (const Number& n : numbers) {
        std::int64_t expected = littleEndian(bytes, n.at, n.size);
        // The expected number needs the sign of its field's width: the bytes FF FF, 65535 as an
        // unsigned number, become -1. The four-byte fields need the same on the next line.
        if (n.isSigned && n.size == 2) expected = static_cast<std::int16_t>(expected);
        if (n.isSigned && n.size == 4) expected = static_cast<std::int32_t>(expected);
        EXPECT_EQ(n.value, expected) << n.name;
    }
    struct Text {
        const char* name;
        const std::string& value;
        std::size_t at;
        std::size_t size;
    };
    const Text texts[] = {
        {"CellVersion", d.CellVersion, 2, 12},
        {"PrinterVersion", d.PrinterVersion, 35, 12},
        {"MAC", d.MAC, 61, 13},
        {"Netmask", d.Netmask, 74, 16},
        {"Gateway", d.Gateway, 90, 16},
        {"BootLoaderVersion", d.BootLoaderVersion, 108, 12},
        {"KeyBVersion", d.KeyBVersion, 122, 5},
    };
    for (const Text& t : texts) EXPECT_EQ(t.value, textAt(bytes, t.at, t.size)) << t.name;
    EXPECT_EQ(encodeScaleDescription(d), bytes);
}

// The struct takes texts of any length; the cut shows only after the round trip through the bytes.
// "K1234567" keeps 5 characters and the MAC 13, both without room for a zero byte. KeyBVersion
// fills bytes 122 to 126, so a sixth character would land on Wireless at 127.
TEST(ScaleDescriptionGolden, TextsLongerThanTheirFieldAreCut) {
    ScaleDescription d;
    d.KeyBVersion = "K1234567";
    d.MAC = "00A0B1C2D3E4F5";
    const ScaleDescription back = decodeScaleDescription(encodeScaleDescription(d));
    EXPECT_EQ(back.KeyBVersion, "K1234");
    EXPECT_EQ(back.MAC, "00A0B1C2D3E4F");
    EXPECT_EQ(back.Wireless, 0);  // the cut text did not run into the next field
}

}  // namespace
}  // namespace records
