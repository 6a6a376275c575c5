#pragma once
// Documentation of one record ID's VL2 line, position by position, as CSV
// ("-KQIDDOC=" both layouts, "-KQIDEDT=" the command layout alone). The text
// is the command's answer and goes to Rsp<id>doc.csv in the data folder.
#include <string>

namespace records {

// The document of one layout (0 command/write, 1 response/read) for the ID
// that follows the keyword in `command`; also written to Rsp<id>doc.csv when
// the ID text is made of digits only (a file that cannot be written is
// reported, and the answer of the command says so).
std::string RecordDocExport(int layoutChoice, const std::string& command);

// Dispatcher handler: mode 0 "-KQIDDOC=" (both documents under headings),
// mode 1 "-KQIDEDT=" (the command document). Sets the answer text.
void RecordDocCmd(const std::string& command, int mode);

}  // namespace records
