/*
 * Converts a ScaleDescription to and from its fixed-size packed bytes. The decoder and encoder
 * walk the same fields in the same order, with numbers low byte first and texts sized by shared
 * constants. A field added, moved or resized in one must change in the other too, since the
 * position of every later field depends on it.
 */
#include "records/scale_description.h"

#include "platform/bytes.h"

namespace records {

ScaleDescription decodeScaleDescription(std::span<const std::uint8_t, kScaleDescriptionSize> bytes) {
    platform::ByteReader r(bytes);
    ScaleDescription d;
    d.ScaleType = r.u16le();
    d.CellVersion = r.cstr(kVersionTextSize);
    // Each cell takes 2 + 4 + 1 = 7 bytes, with no padding between cells.
    for (WeighingCell& c : d.Cells) {
        c.Digit = r.i16le();
        c.Range = r.i32le();
        c.Decimal = r.u8();
    }
    d.PrinterVersion = r.cstr(kVersionTextSize);
    d.PrinterType = r.u8();
    d.EthMode = r.u8();
    d.RamInt = r.i32le();
    d.RamExt = r.i32le();
    d.EEProm = r.i32le();
    d.MAC = r.cstr(kMacTextSize);
    d.Netmask = r.cstr(kAddressTextSize);
    d.Gateway = r.cstr(kAddressTextSize);
    d.NetTimming = r.u16le();
    d.BootLoaderVersion = r.cstr(kVersionTextSize);
    d.TotalKeys = r.u16le();
    d.KeyBVersion = r.cstr(kKeyboardTextSize);
    d.Wireless = r.u8();
    d.Usb = r.u8();
    return d;
}

ScaleDescriptionBytes encodeScaleDescription(const ScaleDescription& d) {
    ScaleDescriptionBytes out{};
    platform::ByteWriter w(out);
    w.u16le(d.ScaleType);
    w.text(d.CellVersion, kVersionTextSize);
    for (const WeighingCell& c : d.Cells) {
        // The cast keeps the bit pattern: -1 goes out as FF FF, and i16le reads it back as -1.
        w.u16le(static_cast<std::uint16_t>(c.Digit));
        w.u32le(static_cast<std::uint32_t>(c.Range));
        w.u8(c.Decimal);
    }
    w.text(d.PrinterVersion, kVersionTextSize);
    w.u8(d.PrinterType);
    w.u8(d.EthMode);
    w.u32le(static_cast<std::uint32_t>(d.RamInt));
    w.u32le(static_cast<std::uint32_t>(d.RamExt));
    w.u32le(static_cast<std::uint32_t>(d.EEProm));
    w.text(d.MAC, kMacTextSize);
    w.text(d.Netmask, kAddressTextSize);
    w.text(d.Gateway, kAddressTextSize);
    w.u16le(d.NetTimming);
    w.text(d.BootLoaderVersion, kVersionTextSize);
    w.u16le(d.TotalKeys);
    w.text(d.KeyBVersion, kKeyboardTextSize);
    w.u8(d.Wireless);
    w.u8(d.Usb);
    return out;
}

}  // namespace records
