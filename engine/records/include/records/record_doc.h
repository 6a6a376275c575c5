#pragma once
// Documentation of one record ID's VL2 line, position by position, as CSV
// ("-KQIDDOC=" both layouts, "-KQIDEDT=" the command layout alone). The text
// is the command's answer and goes to Rsp<id>doc.csv in the data folder.
#include <string>

#include "records/options.h"

namespace records {

// The document of one layout (0 command/write, 1 response/read) for the ID
// that follows the keyword in `command`; also written to Rsp<id>doc.csv in
// `folder` when the ID text is made of digits only (a file that cannot be
// written goes to `report`).
std::string RecordDocExport(int layoutChoice, const std::string& command, const std::string& folder,
                            WriteFailureReport* report = nullptr);

// Both documents under their headings, as "-KQIDDOC=" answers (mode 0), or
// the command document alone, as "-KQIDEDT=" answers (mode 1).
std::string RecordDocText(int mode, const std::string& command, const std::string& folder,
                          WriteFailureReport* report = nullptr);

}  // namespace records
