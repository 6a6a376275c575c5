// Ovrix: moves data tables between table files and a scale of the other
// make, one command per run or a polling loop over a job file.
#include <exception>
#include <string>
#include <vector>

#include "ovrix_control/frame.h"
#include "ovrix_link/net_diagnostics.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    int code = 99;
    try {
        ovrix::Run run;
        ovrix::link::SystemDiagnostics diagnostics(run);
        ovrix::control::Frame frame(run, ovrix::link::ftpLibrary(), diagnostics);
        code = frame.main(std::vector<std::string>(argv, argv + argc));
    } catch (const std::exception&) {
        code = 99;  // out of memory: every other status ends with 99
    }
    platform::exitProcess(code);
}
