// Fuzz target: any bytes as a clone read file. The clone write turns it into
// the command file for a target (target 0: the file only, nothing is sent);
// whatever the read file holds, every command line must be a write (type 0,
// control word 0000) with its head whole, or a line too short for a head
// copied as it stands (the send answers it as a line that does not
// convert), and no line may be made up.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "clone_mode.h"
#include "engine/engine.h"
#include "platform/file.h"
#include "vela_fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    platform::writeFile(vela_fuzz::scratch().file("CloR_01_out.kqf"), input);
    engine::Engine e;
    e.config.data_folder = vela_fuzz::scratch().path();
    std::string text;
    engine::CloneWriteDevice(e, 5, 1, 0, text);
    if (text != "End of Clone Mode" || e.openFileCount != 0) std::abort();
    const std::string commands = platform::readFile(vela_fuzz::scratch().file("CloW_00_in.kqf"), true).value_or("");
    std::size_t lines = 0;
    for (std::size_t start = 0; start < commands.size();) {
        const std::size_t end = commands.find('\n', start);
        if (end == std::string::npos) std::abort();  // every command line ends in LF
        const std::string_view line = std::string_view(commands).substr(start, end - start);
        if (line.empty()) std::abort();
        if (line.size() < 16) {
            if (input.find(line) == std::string::npos) std::abort();
        } else if (line[0] != '0' || line.substr(6, 4) != "0000") {
            std::abort();
        }
        ++lines;
        start = end + 1;
    }
    std::size_t inputLines = 0;
    for (char c : input) inputLines += c == '\n';
    if (lines > inputLines + 1) std::abort();
    return 0;
}
