#pragma once
// What the Ovrix benches share: their scratch folder, a console that shows
// nothing, and the program's fetch of the table PLST.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "ovrix_control/frame.h"
#include "ovrixsim/demo_table.h"
#include "platform/env.h"
#include "tables_testing/table_gen.h"

// The scratch folder of an Ovrix bench: made under /tmp, made the current
// folder and the QTR_INIT and QTR_LOG folder, with the demo table of
// `records` records in "served.qt". Empty when it cannot be made.
inline std::string ovrixBenchFolder(const std::string& name, int records) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    std::filesystem::current_path(pattern);
    platform::setEnv("QTR_INIT", pattern);
    platform::setEnv("QTR_LOG", pattern);
    tables_testing::writeTable(pattern + "/served.qt", ovrixsim::demoTable(records));
    return pattern;
}

// The benches time the work, not the screen.
class QuietOutput : public ovrix::console::Output {
public:
    void write(std::string_view) override {}
    bool isTerminal() const override { return false; }
    bool size(int&, int&) const override { return false; }
};

// The record count in the header of a table file; 0 without a header.
inline int benchTableRecords(const std::string& path) {
    const tables_testing::Bytes file = tables_testing::readBytes(path);
    return file.size() >= 2946 ? static_cast<int>(tables_testing::u32At(file, 2942)) : 0;
}

// Ovrix running one command on the table PLST of scale 1 through the
// device file "dev.dat" of the folder, from scratch (no init file, so the
// connection sequence runs first): the program's exit code. `after` sees
// the program's frame once the command has ended.
template <class After>
int ovrixBenchCommand(const std::string& folder, const char* bench, const char* letter, const char* dataFile,
                      After&& after) {
    QuietOutput quiet;
    ovrix::Run run(quiet);
    ovrix::control::Frame frame(run);
    std::filesystem::remove(folder + "/qtrinit.0");
    const int code = frame.main(
        {"Ovrix", "/devfdev.dat", std::string("/cmd") + letter, "/tabPLST", "/tid1", std::string("/datf") + dataFile});
    if (code != 0) std::fprintf(stderr, "%s: Ovrix ended with %d\n", bench, code);
    after(frame);
    return code;
}

// Ovrix fetching the table PLST into "plst.qt" of the folder, from scratch
// (no table file either, so the attribute request goes out too): the
// records fetched.
template <class After>
int ovrixBenchFetch(const std::string& folder, const char* bench, After&& after) {
    std::filesystem::remove(folder + "/plst.qt");
    ovrixBenchCommand(folder, bench, "H", "plst.qt", after);
    return benchTableRecords(folder + "/plst.qt");
}

inline int ovrixBenchFetch(const std::string& folder, const char* bench) {
    return ovrixBenchFetch(folder, bench, [](ovrix::control::Frame&) {});
}
