// kqcmd: sends each command-line argument through the engine's QkQVelaCmd
// and prints the answers, one block per command. It exits non-zero when a
// command left an error that fails a run (see failedStatus). The engine library is
// taken from the product's folder of the build tree it was built in.
#include <cstdio>
#include <string>

#include "engine/kqvelabase.h"
#include "platform/dynlib.h"
#include "platform/numconv.h"
#include "platform/paths.h"

namespace {

// The exit status after the engine's last error: 3 for a file it could not
// write (70001), 4 for a refused command item (70004), else 0.
int failedStatus(std::int32_t lastError) {
    switch (lastError) {
        case 70001: return 3;
        case 70004: return 4;
        default: return 0;
    }
}

}  // namespace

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
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const char* answer = velaCmd(argv[i]);
        std::printf("%s\n%s\n", argv[i], answer ? answer : "");
        // As the console: a file the engine could not write, or a command
        // item it refused, fails the run even though the command answered.
        if (status == 0) status = failedStatus(platform::atoi32(velaCmd("-LASTERR")));
    }
    return status;
}
