#pragma once
// The application object of a window test process: made on first use on
// Qt's offscreen platform, kept
// until the process ends. Every window test calls it before it makes a
// widget.
#include <functional>

class QApplication;
class QWidget;

namespace gui_testing {

QApplication& app();

// A fixture's first member, so that the application exists before the
// fixture's widgets are made.
struct AppFirst {
    AppFirst() { app(); }
};

// Runs `call`, which shows a modal window; `act` runs on that window once
// it is up and then the window is closed, so `call` returns. False when no
// modal window came up while `call` ran.
bool whileModal(const std::function<void()>& call, const std::function<void(QWidget&)>& act);

}  // namespace gui_testing
