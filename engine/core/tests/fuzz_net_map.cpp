// Fuzz target: any bytes as pages of the network map a scale sends. Storing
// the pages, deriving the lists, selecting targets, the queries and the CSV
// text must neither crash nor index past a table.
//
// Input: repeated [u16le Len][up to 497 data bytes] pages.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/connections.h"
#include "engine/engine.h"
#include "engine/net_map.h"
#include "engine/net_map_read.h"
#include "records/kenid_attributes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::Engine e;
    engine::NetMapTables& m = e.netMap;
    m = {};
    m.kenIds = records::KenIdTable();
    int place = 0;
    std::size_t off = 0;
    while (off + 2 <= size) {
        records::Telegram page;
        page.Len = static_cast<std::uint16_t>(data[off] | data[off + 1] << 8);
        off += 2;
        const std::size_t n = std::min(records::kTelegramDataSize, size - off);
        std::memcpy(page.Data.data(), data + off, n);
        off += n;
        engine::StoreMapPage(e, page, place);
    }
    m.NodeList.count = static_cast<std::uint8_t>(std::min(place, engine::kMaxNodes));
    engine::BuildNetMapLists(e.netMap);
    for (std::uint16_t abt : {0, 1, 2}) {
        for (std::uint8_t ger : {0, 1, 64}) {
            records::Telegram t;
            t.Ken = 206;
            t.Steu = 3;
            t.Abt = abt;
            t.Ger = ger;
            engine::SelectTargets(e, t);
        }
    }
    for (int selector = 4; selector <= 15; ++selector) {
        for (int index = -1; index <= 70; ++index) engine::NetMapQuery(e, selector, index, 0);
    }
    const std::string csv = engine::NetMapCsvOf(m.NetMap);
    return csv.empty() ? 1 : 0;
}
