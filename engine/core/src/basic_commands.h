#pragma once
// The commands answered by the dispatcher's own module.
#include <string>

namespace engine {

struct Engine;

void fncModeCmd(Engine& e, const std::string& command, int mode);
void versionCmd(Engine& e, const std::string& command, int mode);
void testCmd(Engine& e, const std::string& command, int mode);
void bugFixCmd(Engine& e, const std::string& command, int mode);
// "-VELAXDMS=<n|?|!>"; "-GETDMSMODE" runs it with the text "-VELAXDMS=!".
void dmsModeCmd(Engine& e, const std::string& command, int mode);
void getDmsModeCmd(Engine& e, const std::string& command, int mode);
// mode 0 "-KQIDDOC=" (both documents of the record ID under headings),
// mode 1 "-KQIDEDT=" (the command document); each also goes to
// Rsp<id>doc.csv in the data folder.
void recordDocCmd(Engine& e, const std::string& command, int mode);
// "-KELSOMODE=<n>", handled by QkQVelaCmd before the dispatcher.
void kelsoModeCmd(Engine& e, const std::string& command);

}  // namespace engine
