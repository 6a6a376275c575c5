#pragma once
// The application object behind every window of the library. A host
// program with windows of its own has one; for a console host the library
// makes one on first use and keeps it until the process ends.
#include <string>

class QApplication;

namespace znbase {

// The application in use, or null when no window can be shown here (no
// display); `problem` then receives one line saying why.
QApplication* application(std::string* problem = nullptr);

}  // namespace znbase
