#pragma once
// The engine's fixed help texts: the operator's help menu ("-CMENUE="), the
// short menu of DMS mode ("-CDMSMN="), the fiscal diagram ("-FISCALVIEW")
// and the list of every option ("-DXRZ25=", function level 4 only). Lines
// end in LF; the texts depend only on the command, the function level and
// the sister-brand flag.
#include <string>

namespace engine {

struct Engine;

// "-CMENUE=<word>": the menu for the program word, shaped by FunctionMode
// and the sister-brand flag.
void HelpMenu(Engine& e, const std::string& command, int mode);
// "-CDMSMN=<word>": the menu that applies in DMS mode.
void DmsHelpMenu(Engine& e, const std::string& command, int mode);
// "-FISCALVIEW": 41 lines of 62 characters.
void FiscalViewText(Engine& e, const std::string& command, int mode);
// "-DXRZ25=<n>": the option list and the contact line (the setting
// support_contact of section general, empty when not set). The number is
// read and has no effect.
void CommandListCmd(Engine& e, const std::string& command, int mode);
// Replaces `answer` with the option list.
void CommandListText(std::string& answer);

}  // namespace engine
