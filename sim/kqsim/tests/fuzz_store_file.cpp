// Fuzz target: any bytes as a store file that kqsim loads into a scale, as
// a record file (511-byte Telegrams) or, built with KQSIM_FUZZ_VL2, as a VL2
// text file. Loading must neither crash nor keep a record longer than a
// Telegram's data, and every record stays readable by its ID and department.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kqsim/kqsim.h"
#include "platform/file.h"
#include "records/record_dict.h"
#include "vela_fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = vela_fuzz::scratch().file("store.in");
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
    kqsim::Options options;
    options.baseAddress = "127.0.0.0";
    kqsim::Network net(options);
#ifdef KQSIM_FUZZ_VL2
    const int taken = net.loadVl2File(1, path);
    if (taken < 0) std::abort();
#else
    if (net.loadTelegramFile(1, path) != 0) std::abort();
#endif
    // Look every stored record up again by the header of the input's first
    // Telegram (or line): a hit must be bounded by the data it came from.
    for (std::size_t off = 0; off + 14 <= size; off += 511) {
        const auto ken = static_cast<std::uint16_t>(data[off + 7] | data[off + 8] << 8);
        const auto abt = static_cast<std::uint16_t>(data[off + 11] | data[off + 12] << 8);
        for (const kqsim::Record& r : net.records(1, ken, abt)) {
            // Records the network keeps once share one table for all departments.
            if (r.data.size() > 497 || r.ken != ken || (r.abt != abt && records::ClassifyKenID(ken) != 1)) std::abort();
        }
    }
    return 0;
}
