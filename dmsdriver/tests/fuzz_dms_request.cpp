// Request files and request names come from any caller: every byte string
// must sort into lines and derive names without running past a buffer,
// and no derived name may leave the exchange folders.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dmsdriver/dms_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    auto sorted = dmsdriver::sortLines(lines);
    if (sorted.import.size() + sorted.rejected.size() > lines.size()) std::abort();
    for (const auto& l : sorted.import)
        if (dmsdriver::lineCode(l) < 200 || dmsdriver::lineCode(l) > 399 || dmsdriver::lineFlagBad(l)) std::abort();

    if (auto names = dmsdriver::exchangeNames(text)) {
        for (const std::string* n : {&names->queued, &names->writing, &names->rejected, &names->response}) {
            if (n->find_first_of("/\\") != std::string::npos || *n == "." || *n == "..") std::abort();
        }
    }
    return 0;
}
