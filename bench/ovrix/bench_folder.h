#pragma once
// The scratch folder of an Ovrix bench: made under /tmp, made the current
// folder and the QTR_INIT and QTR_LOG folder, with the demo table of
// `records` records in "served.qt". Empty when it cannot be made.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ovrixsim/demo_table.h"
#include "platform/env.h"
#include "tables_testing/table_gen.h"

inline std::string ovrixBenchFolder(const std::string& name, int records) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    std::filesystem::current_path(pattern);
    platform::setEnv("QTR_INIT", pattern);
    platform::setEnv("QTR_LOG", pattern);
    tables_testing::writeTable(pattern + "/served.qt", ovrixsim::demoTable(records));
    return pattern;
}
