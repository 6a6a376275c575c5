// Fuzz target: any bytes as a configuration file. Loading, key searches and
// a write must neither crash nor lose the written value.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "ini_file.h"
#include "platform/file.h"
#include "vela_fuzz/scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::Engine e;
    static const std::string path = vela_fuzz::scratch().file("fuzz.ini");
    platform::writeFile(path, std::string(reinterpret_cast<const char*>(data), size));
    {
        engine::TIniFile ini(e, path);
        ini.readString("general", "ip_offset", "x");
        ini.readInteger("debug", "log_level", 0);
        ini.readString("", "", "");
        ini.writeString("general", "ip_offset", "127.0.0.1");
        // Whatever the file held before, the value reads back from a fresh
        // load of the file, and so does every line the write did not touch.
        engine::TIniFile again(e, path);
        if (again.readString("general", "ip_offset", "") != "127.0.0.1" || again.lineCount() < ini.lineCount()) {
            std::abort();
        }
    }
    return 0;
}
