// The configuration records a scale answers from its own map entry: the
// clone mode reads record 200 (the scale's network configuration) and sends
// it back as record 2, the primary configuration, which the scale takes on
// in a restart.
//
// Record 200, 50 data bytes:          Record 2, 49 data bytes:
//   off size field                      off size field
//     0   1  device                       0   1  node ID (ignored here)
//     1   1  node ID                      1   1  department count
//     2   1  department count             2  32  departments 1..16 (u16 le)
//     3  32  departments 1..16 (u16 le)  34   1  net mode
//    35   1  net mode                    35   1  database circle
//    36   1  database circle             36   1  device circle
//    37   1  device circle               37  11  program number
//    38  11  program number              48   1  device type
//    49   1  device type
#include <algorithm>
#include <array>
#include <string>

#include "platform/bytes.h"
#include "records/net_map_entry.h"
#include "scale_records.h"

namespace kqsim::detail {
namespace {

constexpr std::size_t kConfigurationSize = 50;
constexpr std::size_t kPrimarySize = 49;
constexpr std::size_t kProgNoSize = 11;

}  // namespace

std::vector<std::uint8_t> configurationRecord(const MapEntry& e) {
    std::vector<std::uint8_t> d(kConfigurationSize, 0);
    d[0] = e.device;
    d[1] = e.nodeId;
    const std::size_t deps = std::min<std::size_t>(e.departments.size(), records::kNetMapDepartments);
    d[2] = static_cast<std::uint8_t>(deps);
    for (std::size_t i = 0; i < deps; ++i)
        platform::storeU16le(std::span(d).subspan(3 + 2 * i).first<2>(), e.departments[i]);
    d[35] = e.netMode;
    d[36] = e.fcg;
    d[37] = e.devG;
    std::string prog = e.progNo.substr(0, kProgNoSize);
    prog.resize(kProgNoSize, ' ');
    std::copy(prog.begin(), prog.end(), d.begin() + 38);
    d[49] = e.devType;
    return d;
}

void applyPrimaryConfiguration(MapEntry& e, std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, kPrimarySize> d{};
    std::copy_n(data.begin(), std::min(data.size(), d.size()), d.begin());
    const std::size_t deps = std::min<std::size_t>(d[1], records::kNetMapDepartments);
    e.departments.clear();
    for (std::size_t i = 0; i < deps; ++i)
        e.departments.push_back(platform::loadU16le(std::span<const std::uint8_t>(d).subspan(2 + 2 * i).first<2>()));
    e.netMode = d[34];
    e.fcg = d[35];
    e.devG = d[36];
    const auto prog = std::span(d).subspan(37, kProgNoSize);
    e.progNo.assign(prog.begin(), std::find(prog.begin(), prog.end(), std::uint8_t{0}));
    e.devType = d[48];
}

}  // namespace kqsim::detail
