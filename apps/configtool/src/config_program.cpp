#include "config_program.h"

#include <QApplication>

namespace configtool {

int runConfigProgram(binding::ZnManTools& tools, baseconfig::Pinger pinger) {
    baseconfig::TFrmZnCfg window(tools, std::move(pinger));
    // A dialog of its own on the task bar; closing it ends the loop.
    window.setWindowFlag(Qt::Window);
    window.setAttribute(Qt::WA_QuitOnClose);
    QApplication::setQuitOnLastWindowClosed(true);
    window.show();
    return QApplication::exec();
}

}  // namespace configtool
