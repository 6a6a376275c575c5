// What a simulated scale tells about itself: its description (record 320)
// and the version text of its USB part (record 314 with selector 1003).
#include <string>

#include "platform/bytes.h"
#include "scale_records.h"

namespace kqsim {

// Values follow from the scale number, so a test can tell which scale an answer came from: scale 3
// has type 303 and cell limits from 6003 on.
records::ScaleDescription defaultDescription(int n) {
    const std::string id = std::to_string(n);
    records::ScaleDescription d;
    d.ScaleType = static_cast<std::uint16_t>(300 + n);
    d.CellVersion = "CELL-V2." + id;
    d.Cells = {{{static_cast<std::int16_t>(1 + n), 6000 + n, 3},
                {static_cast<std::int16_t>(2 + n), 15000 + n, 3},
                {static_cast<std::int16_t>(-(5 + n)), 30000 + n, 2}}};
    d.PrinterVersion = "PRN-V1." + id;
    d.PrinterType = static_cast<std::uint8_t>(n % 4);
    d.EthMode = 1;
    d.RamInt = 2048 + n;
    d.RamExt = 8192 + n;
    d.EEProm = 512 + n;
    // Numbers below 10 get a leading zero: scale 3 ends in 03, scale 12 in 12.
    d.MAC = "0050C2AB10" + std::string(n < 10 ? "0" : "") + id;
    d.Netmask = "255.255.255.0";
    d.Gateway = "127.0.0.254";
    d.NetTimming = static_cast<std::uint16_t>(100 + n);
    d.BootLoaderVersion = "BOOT-V3." + id;
    d.TotalKeys = static_cast<std::uint16_t>(80 + n);
    d.KeyBVersion = "K" + id;
    d.Wireless = static_cast<std::uint8_t>(n % 2);
    d.Usb = static_cast<std::uint8_t>(n % 2);
    return d;
}

namespace detail {

// An absent description leaves data as it was and returns false, which the caller turns into a
// not-found answer.
bool answerDescription(const std::optional<records::ScaleDescription>& d, std::vector<std::uint8_t>& data) {
    if (!d) return false;
    const records::ScaleDescriptionBytes bytes = records::encodeScaleDescription(*d);
    data.assign(bytes.begin(), bytes.end());
    return true;
}

// The request's first four bytes, read little-endian, must hold the version selector; another
// value returns false and data stays untouched.
bool answerUsbVersion(const std::string& text, const records::Telegram& request, std::vector<std::uint8_t>& data) {
    const auto selector = std::span<const std::uint8_t>(request.Data).first<4>();
    if (platform::loadU32le(selector) != records::kUsbVersionSelector) return false;
    // Sized and zeroed before the writer takes the buffer, so bytes that the writes below skip
    // read as zero.
    data.assign(records::kUsbVersionTextAt + records::kUsbVersionTextSize, 0);
    platform::ByteWriter w(data);
    // The selector goes back at the front of the answer, ahead of the text.
    w.bytes(selector);
    w.seek(records::kUsbVersionTextAt);
    w.text(text, records::kUsbVersionTextSize);
    return true;
}

}  // namespace detail
}  // namespace kqsim
