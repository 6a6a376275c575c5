#pragma once
// The list commands: one record ID or a ";"-separated list of them, read
// from the scales through the telegram runner and answered as VL2 lines,
// CSV rows under the record's CSV header, an HTML table or SQL INSERT
// statements; by the option also written to a list file in the data folder
// and shown in ZnBase's window. Beside them the record-dictionary queries,
// the XML export of one ID, two fixed SQL texts and the price-change test
// send. Modes: 0 answer only, 1 answer and file, 2 answer, file and view.
//
// List files are named by the ID text as typed; only a text of digits
// (leading blanks and one sign allowed) names a file, any other text is
// answered as an unknown ID.
#include <string>

namespace engine {

struct Engine;

void Vl2ListCmd(Engine& e, const std::string& command, int mode);
void CsvListCmd(Engine& e, const std::string& command, int mode);
void SqlListCmd(Engine& e, const std::string& command, int mode);
void HtmlListCmd(Engine& e, const std::string& command, int mode);
void XmlListCmd(Engine& e, const std::string& command, int mode);
void DictQueryCmd(Engine& e, const std::string& command, int mode);
void DictLayoutCmd(Engine& e, const std::string& command, int mode);
void SqlTableCmd(Engine& e, const std::string& command, int mode);
void SqlTextCmd(Engine& e, const std::string& command, int mode);
void CsvChangePriceCmd(Engine& e, const std::string& command, int mode);

// Shows a result file through ZnBase's VlsRunView (view mode 0 text, 1
// CSV); nothing when the library is missing, does not load or lacks it.
void RunZnBaseView(int viewMode, const std::string& path);

}  // namespace engine
