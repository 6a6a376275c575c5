#pragma once
// The commands answered by the dispatcher's own module.
#include <string>

namespace engine {

void fncModeCmd(const std::string& command, int mode);
void versionCmd(const std::string& command, int mode);
void testCmd(const std::string& command, int mode);
void bugFixCmd(const std::string& command, int mode);
// "-VELAXDMS=<n|?|!>"; "-GETDMSMODE" runs it with the text "-VELAXDMS=!".
void dmsModeCmd(const std::string& command, int mode);
void getDmsModeCmd(const std::string& command, int mode);
// mode 0 "-KQIDDOC=" (both documents of the record ID under headings),
// mode 1 "-KQIDEDT=" (the command document); each also goes to
// Rsp<id>doc.csv in the data folder.
void recordDocCmd(const std::string& command, int mode);
// "-KELSOMODE=<n>", handled by QkQVelaCmd before the dispatcher.
void kelsoModeCmd(const std::string& command);

}  // namespace engine
