#pragma once
// The application object of a window test process: made on first use on
// Qt's offscreen platform, kept
// until the process ends. Every window test calls it before it makes a
// widget.
class QApplication;

namespace gui_testing {

QApplication& app();

// A fixture's first member, so that the application exists before the
// fixture's widgets are made.
struct AppFirst {
    AppFirst() { app(); }
};

}  // namespace gui_testing
