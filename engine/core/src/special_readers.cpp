/*
 * Reads one record through the first usable node of the network map and turns the answer into a
 * text line, changing the caller's telegram on the way.
 */
#include "engine/special_readers.h"

#include <array>

#include "engine/engine.h"
#include "engine/net_map_read.h"
#include "engine/read_all.h"
#include "engine/record_lines.h"

namespace engine {

int ReadSpecialId(Engine& e, int, records::Telegram& tel, std::string& out) {
    std::array<NetMapEntry, kMaxNodes + 1> map;
    CopyNetMap(e, map, false);
    int node = 0;
    for (int place = 1; place <= kMaxNodes && node == 0; ++place) {
        const NetMapEntry& entry = map[static_cast<std::size_t>(place)];
        // Only a node the engine can address is asked.
        if (entry.State == 2 && entry.NodeID >= 1 && entry.NodeID <= kMaxNodes) node = entry.NodeID;
    }
    if (node == 0) {
        out = "no device found";
        return 2;
    }
    if (tel.Ken == 596) tel.Abt = 0;
    tel.Ger = 0;
    // The bits are added and those the caller set stay: 1 becomes 7.
    tel.Steu |= 6;
    out.clear();
    records::Telegram answer;
    const int r = ReadAllDevice(e, node, tel, answer);
    // After a failed read the text stays empty, as it was cleared before.
    if (r == 0) telegramToVl2Line(e, out, answer);
    return r;
}

}  // namespace engine
