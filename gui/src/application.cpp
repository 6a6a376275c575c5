#include "znbase/application.h"

#include <QApplication>

#include "platform/display.h"
#include "platform/process.h"

namespace znbase {

QApplication* application(std::string* problem) {
    if (QCoreApplication* existing = QCoreApplication::instance()) {
        if (auto* app = qobject_cast<QApplication*>(existing)) return app;
        if (problem) *problem = "the program runs without windows";
        return nullptr;
    }
    // Asked before Qt starts: Qt ends the process when its platform fails.
    if (const std::string why = platform::windowSystemProblem(); !why.empty()) {
        if (problem) *problem = why;
        return nullptr;
    }
    // QApplication keeps argc and argv for its lifetime, which is the
    // process's: the host may call into the library until it ends.
    static int argc = 1;
    static std::string name = platform::programName();
    static char* argv[] = {name.data(), nullptr};
    return new QApplication(argc, argv);
}

}  // namespace znbase
