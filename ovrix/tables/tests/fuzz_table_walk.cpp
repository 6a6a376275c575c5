// Fuzz target: arbitrary bytes as a table file, opened and walked through
// its index with every field read, then rebuilt, listed and truncated.
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/paths.h"
#include "tables/table_file.h"

namespace {

using namespace tables;

// A folder of this process's own, removed when the process ends.
struct Scratch {
    // Two random numbers in the folder name keep fuzz processes running side by side from writing
    // to the same file.
    Scratch() {
        std::random_device rd;
        dir = std::filesystem::temp_directory_path() / ("ovrix_fuzz_" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        file = (dir / "FUZZ.W01").string();
    }
    ~Scratch() {
        // The overload with an error code does not throw on a failed removal; an exception leaving
        // a destructor would end the process.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::filesystem::path dir;
    std::string file;
};

// Built on the first call and shared by all later inputs, so each run overwrites the same file.
const std::string& scratchFile() {
    static const Scratch scratch;
    return scratch.file;
}

// Calls each getter on each field whatever its type, so that mismatched reads are tried too.
// Fields count from 1, and a null symbol ends the list.
void readEveryField(tbl_handle* h) {
    for (int n = 1;; ++n) {
        const char* symbol = tbl_opt_symbol(h, n);
        if (!symbol) break;
        const std::string s(symbol, 4);
        std::string text;
        std::int32_t l = 0;
        int64_pair p;
        std::vector<std::uint8_t> bytes;
        tbl_get_text(h, s, text);
        tbl_get_long(h, s, l);
        tbl_get_i64(h, s, p);
        tbl_get_vardata(h, s, bytes);
        tbl_field_room(h, s);
        tbl_opt_max(h, s);
        tbl_format_value(h, s, 64, FieldValue{l});
        tbl_field_describe(tbl_lookup(h, s), 256);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = scratchFile();
    if (!platform::writeFile(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
    if (tbl_handle* h = tbl_open(path)) {
        // The cap bounds the time spent on one input, even if its header claims a huge number of
        // records.
        for (int steps = 0; steps < 256 && !tbl_eof(h); ++steps) {
            readEveryField(h);
            if (tbl_skip(h, 1) != 0) break;
        }
        tbl_goto(h, -2);
        tbl_skip(h, -1);
        tbl_goto(h, 0);
        tbl_field_list(h, 4096);
        // Rebuilding is limited to small tables for the same reason.
        if (tbl_count(h) < 256) tbl_reindex(h);
        // Write paths: a changed record and an appended one.
        if (const char* first = tbl_opt_symbol(h, 1)) {
            const std::string s(first, 4);
            tbl_put_text(h, s, "fuzz");
            tbl_put_long(h, s, 7);
            const std::uint8_t bytes[] = {1, 2, 3};
            tbl_put_vardata(h, s, bytes);
        }
        if (tbl_count(h) < 256) tbl_append(h);
        tbl_close(h);
    }
    // These calls take the path, not a handle, so they come after the close. They also run on
    // files that tbl_open refused.
    std::int32_t count = 0;
    char text[2048];
    tbl_bit_list(path, count, text);
    tbl_truncate(path);
    return 0;
}
