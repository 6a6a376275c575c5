// VelakQ: the operator's console. The wrapper and the window library are
// taken from the program's own folder (installed: the library folder beside
// it) only, never from the current folder, so that no file in a working
// folder can put code into the console.
#include <cstdio>
#include <string>
#include <vector>

#include "console.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dynlib.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace {

using CmdFn = const char* (*)(const char*);
using SendFileFn = std::int32_t (*)(const char*, const char*, const char*, const char*);
using VlethnetFn = std::int32_t (*)(const char*);
using VersionFn = const char* (*)();
using ManCmdFn = const char* (*)(std::int32_t, const char*);
using ConfigExFn = const char* (*)(std::int32_t);

// Each library path in this file is built here, for the wrapper and for ZnBase alike, so a change
// to the search moves the loads and the existence check together.
std::string programLibrary(const char* library) {
    return platform::programLibraryPath(platform::programFolder(), library);
}

// The wrapper stays loaded in a member from one call to the next, while each ZnBase method loads
// its own local copy and lets it go on return.
class ProcessHost : public console::Host {
public:
    bool loadWrapper() override {
        m_wrapper = platform::Library::load(programLibrary("kQVela"));
        return m_wrapper.isLoaded();
    }
    void freeWrapper() override { m_wrapper.close(); }

    // Only a missing export gives nullopt; a null answer becomes an empty string, so the caller
    // can tell the two apart. The text is copied before returning and so does not depend on the
    // wrapper's buffer.
    std::optional<std::string> command(const std::string& text) override {
        auto fn = reinterpret_cast<CmdFn>(m_wrapper.symbol("kQVelaCmd"));
        if (!fn) return std::nullopt;
        const char* answer = fn(text.c_str());
        return std::string(answer ? answer : "");
    }
    std::optional<std::int32_t> sendFile(const std::string& request, const std::string& response,
                                         const std::string& workspace, const std::string& address) override {
        auto fn = reinterpret_cast<SendFileFn>(m_wrapper.symbol("kQVelaSendFile"));
        if (!fn) return std::nullopt;
        return fn(request.c_str(), response.c_str(), workspace.c_str(), address.c_str());
    }
    std::optional<std::int32_t> vlethnet(const std::string& commandLine) override {
        auto fn = reinterpret_cast<VlethnetFn>(m_wrapper.symbol("VLETHNET"));
        if (!fn) return std::nullopt;
        return fn(commandLine.c_str());
    }

    bool znBaseExists() override { return platform::pathExists(programLibrary("ZnBase")); }
    // A library that loads but lacks the export, or answers null, yields an empty version, not
    // nullopt.
    std::optional<std::string> znBaseVersion() override {
        auto lib = platform::Library::load(programLibrary("ZnBase"));
        if (!lib.isLoaded()) return std::nullopt;
        auto fn = reinterpret_cast<VersionFn>(lib.symbol("GetVersion"));
        const char* v = fn ? fn() : nullptr;
        return std::string(v ? v : "");
    }
    // There is no separate load check: this relies on symbol() giving null for a library that did
    // not load.
    void runManager() override {
        auto lib = platform::Library::load(programLibrary("ZnBase"));
        if (auto fn = reinterpret_cast<ManCmdFn>(lib.symbol("ZnManCmd"))) fn(0, "-RUNMANAGER");
    }
    // The result says only that the export was called; its answer is dropped.
    bool runConfiguration(std::int32_t kind) override {
        auto lib = platform::Library::load(programLibrary("ZnBase"));
        auto fn = reinterpret_cast<ConfigExFn>(lib.symbol("VelakQConfigEx"));
        if (!fn) return false;
        fn(kind);
        return true;
    }
    std::string displayProblem() override { return platform::windowSystemProblem(); }
    // Whole-second steps avoid a seconds-times-1000 product, which would overflow 32 bits above
    // 2147483 seconds. Zero or a negative count never enters the loop.
    void sleepSeconds(std::int32_t seconds) override {
        for (std::int32_t i = 0; i < seconds; ++i) platform::clock().sleepMs(1000);
    }
    // Writing by length needs no terminating zero. The flush makes the text visible before a sleep
    // or a window call holds the run.
    void print(std::string_view text) override {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

private:
    platform::Library m_wrapper;
};

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes the engine's writes fail and be reported
    // instead of ending the console half way.
    platform::keepRunningPastFileSizeLimit();
    std::vector<std::string> args;
    // The path comes from the platform layer instead of argv[0], because run() picks the
    // personality from its file name.
    args.push_back(platform::programPath());
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    ProcessHost host;
    return console::run(host, args);
}
