// Fuzz target: any bytes as the option file vlethnet.cfn in the current
// folder. Reading it must give exactly the seven items I, M, R, B, T, S and
// X, whatever the file holds, and applying them as "-READCFN=" does must
// neither crash nor write anywhere but the configuration file in use.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/config_items.h"
#include "engine/engine.h"
#include "platform/file.h"
#include "records/field_routines.h"
#include "vela_fuzz/scratch.h"

namespace {

// The option file is read from the current folder, so the process works in
// the scratch folder.
const std::string& optionFile() {
    static const std::string path = [] {
        std::filesystem::current_path(vela_fuzz::scratch().path());
        return vela_fuzz::scratch().file("vlethnet.cfn");
    }();
    return path;
}

void expectSevenItems(const std::string& items) {
    static constexpr char kLetters[] = {'I', 'M', 'R', 'B', 'T', 'S', 'X'};
    if (records::CountCsvFields(items, ';') != 7) std::abort();
    for (int i = 1; i <= 7; ++i) {
        if (records::GetCsvField(items, i, ';').substr(0, 1) != std::string(1, kLetters[i - 1])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = optionFile();
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
    engine::Engine e;
    engine::EngineConfig& c = e.config;
    c.data_folder = vela_fuzz::scratch().path();
    c.ini_file = vela_fuzz::scratch().file("kQVela.ini");
    std::string items;
    if (engine::ReadCfnFile(items) != 0) std::abort();
    expectSevenItems(items);
    engine::SetConfig(e, engine::kConfigForm, items);
    // The file's items cannot name another configuration file.
    if (c.ini_file != vela_fuzz::scratch().file("kQVela.ini")) std::abort();
    return 0;
}
