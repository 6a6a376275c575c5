#pragma once
// A console that shows nothing, for the fuzz targets' runs (the run's
// header brings the console's output interface).
#include "ovrix_run/run.h"

namespace convert_testing {

class NoOutput : public ovrix::console::Output {
public:
    void write(std::string_view) override {}
    bool isTerminal() const override { return false; }
    bool size(int&, int&) const override { return false; }
};

}  // namespace convert_testing
