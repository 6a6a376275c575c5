// kqcmd: sends each command-line argument through the engine's QkQVelaCmd
// and prints the answers, one block per command. The engine library is
// taken from the product's folder of the build tree it was built in.
#include <cstdio>
#include <string>

#include "engine/kqvelabase.h"
#include "platform/dynlib.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    const std::string path = platform::joinPath(VELA_BIN_DIR, platform::libraryFileName("kQVelaBase"));
    platform::Library engine = platform::Library::load(path);
    if (!engine.isLoaded()) {
        std::fprintf(stderr, "Cannot load %s\n", path.c_str());
        return 2;
    }
    auto velaCmd = reinterpret_cast<QkQVelaCmdPtr>(engine.symbol("QkQVelaCmd"));
    if (!velaCmd) {
        std::fprintf(stderr, "QkQVelaCmd missing in %s\n", path.c_str());
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        const char* answer = velaCmd(argv[i]);
        std::printf("%s\n%s\n", argv[i], answer ? answer : "");
    }
    return 0;
}
