#include "gui_testing/test_app.h"

#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>

// fontconfig keeps a font pattern of its substitution cache until the
// process ends, unfreed; that is the library's, not a leak of ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace gui_testing {

QApplication& app() {
    // QApplication keeps references to argc and argv for its lifetime.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        // Tests draw in memory, also on a desktop: no window of theirs appears.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *application;
}

bool whileModal(const std::function<void()>& call, const std::function<void(QWidget&)>& act) {
    bool shown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        poll.stop();
        shown = true;
        act(*modal);
        modal->close();
    });
    poll.start(0);
    call();
    return shown;
}

}  // namespace gui_testing
