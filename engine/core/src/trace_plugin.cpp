#include "engine/trace_plugin.h"

#include "engine/engine.h"
#include "platform/paths.h"
#include "records/secret_mask.h"
#include "records/telegram.h"

namespace engine {
namespace {

constexpr std::size_t kFlagOffset = 6;

// The plug-in is taken only from the engine library's own folder, so no
// file in a working folder can inject code into the host.
std::string pluginPath() {
    const std::string own = platform::moduleFolderOf(reinterpret_cast<const void*>(&loadTracePlugin));
    return platform::joinPath(own, platform::libraryFileName("kQTraceLog"));
}

}  // namespace

int loadTracePlugin(Engine& e, int mode) {
    TracePluginState& p = e.trace;
    if (mode == 1) {
        // A call made from inside a running command finds the plug-in loaded
        // and keeps it.
        if (p.library.isLoaded()) return 1;
        const std::string path = pluginPath();
        if (!platform::isRegularFile(path)) return 0;
        platform::Library lib = platform::Library::load(path);
        if (!lib.isLoaded()) return 0;
        p.logMsg = reinterpret_cast<LogMsgFunc>(lib.symbol("xLogMsg"));
        p.getVersion = lib.symbol("xGetVersion");
        p.library = std::move(lib);
    } else if (p.library.isLoaded()) {
        p.logMsg = nullptr;
        p.getVersion = nullptr;
        p.library.close();
    }
    return p.library.isLoaded() ? 1 : 0;
}

std::int32_t traceRequest(Engine& e, std::span<const std::uint8_t> record) {
    const TracePluginState& p = e.trace;
    if (!p.library.isLoaded() || !p.logMsg || record.size() <= kFlagOffset) return -1;
    // The plug-in keeps a log of what it is handed: a record that holds
    // secrets goes to it with those fields starred out, in its own layout.
    records::Telegram t;
    if (records::fromBytes(record, t) && records::holdsSecrets(t.Ken)) {
        records::maskSecretFields(t);
        const records::TelegramBytes masked = records::toBytes(t);
        return p.logMsg(masked[kFlagOffset], masked.data());
    }
    return p.logMsg(record[kFlagOffset], record.data());
}

}  // namespace engine
