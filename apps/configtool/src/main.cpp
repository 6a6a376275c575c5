// VelakQConfig: the base configuration window as a program of its own.
// Started under a sister-brand name (VelaTzConfig), it speaks for that
// brand. The wrapper kQVela is taken from the program's own folder.
#include <QApplication>
#include <cstdio>
#include <string>

#include "binding/zn_man_tools.h"
#include "config_program.h"
#include "platform/display.h"

int main(int argc, char** argv) {
    // The binding's load step comes first, as the program's units start
    // before its body: the wrapper, the brand by the program's name, the
    // data path. Its unload step runs when the process ends.
    binding::ZnManTools& tools = binding::tools();

    // Asked before Qt starts: Qt ends the process when its platform fails.
    if (const std::string why = platform::windowSystemProblem(); !why.empty()) {
        std::fprintf(stderr, "%s\n", platform::noWindowMessage(why).c_str());
        return 1;
    }
    QApplication app(argc, argv);
    return configtool::runConfigProgram(tools, baseconfig::systemPinger());
}
