/*
 * Converts a NetMapEntry to and from its packed bytes; both functions must walk the fields in the
 * same order and widths, since each read or write starts where the last one ended.
 */
#include "records/net_map_entry.h"

#include <algorithm>

#include "platform/bytes.h"

namespace records {

NetMapEntry decodeNetMapEntry(std::span<const std::uint8_t, kNetMapEntrySize> bytes) {
    platform::ByteReader r(bytes);
    NetMapEntry e;
    e.State = r.u8();
    e.Device = r.u8();
    e.NodeID = r.u8();
    e.DepCnt = r.u8();
    for (auto& d : e.DepNo) d = r.u16le();
    e.NetMode = r.u8();
    e.FCG = r.u8();
    e.DevG = r.u8();
    // The array's own size sets the byte count, so the copy below fills ProgNo exactly.
    const auto prog = r.bytes(e.ProgNo.size());
    std::copy(prog.begin(), prog.end(), e.ProgNo.begin());
    e.DevType = r.u8();
    e.Spare = r.u8();
    return e;
}

NetMapEntryBytes encodeNetMapEntry(const NetMapEntry& e) {
    NetMapEntryBytes out{};
    platform::ByteWriter w(out);
    w.u8(e.State);
    w.u8(e.Device);
    w.u8(e.NodeID);
    w.u8(e.DepCnt);
    for (std::uint16_t d : e.DepNo) w.u16le(d);
    w.u8(e.NetMode);
    w.u8(e.FCG);
    w.u8(e.DevG);
    w.text(std::string_view(e.ProgNo.data(), e.ProgNo.size()), e.ProgNo.size());
    w.u8(e.DevType);
    w.u8(e.Spare);
    return out;
}

}  // namespace records
