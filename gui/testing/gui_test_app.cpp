#include "gui_testing/test_app.h"

#include <stdlib.h>

#include <QApplication>

namespace gui_testing {

QApplication& app() {
    // QApplication keeps references to argc and argv for its lifetime.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *application;
}

}  // namespace gui_testing
