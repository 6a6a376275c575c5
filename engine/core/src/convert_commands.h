#pragma once
// One scale record sent as text, text converted between the CSV and VL2
// forms, VL2 text files converted to files of 511-byte records and back,
// and two fixed requests built from a few numbers: a price change (record
// 241) and a wireless data read (record 332). Every send ends in the VL2
// command "-VKQC=", which runs its line through the telegram runner.
#include <string>

namespace engine {

struct Engine;

// "-VKQC=<VL2 line>" (and a text without a leading "-"): the runner's
// answer lines in the output mode and LF; "Unknown kQ ID = <id>" for a
// refused record ID.
void SendVl2Command(Engine& e, const std::string& command, int outputMode);
// "-VCSV=<CSV line>" (mode 1): the text "-VKQC=" and the VL2 line, nothing
// sent; "-CSVC=<CSV line>" (mode 0): that VL2 line sent as "-VKQC=".
void SendCsvCommand(Engine& e, const std::string& command, int mode);
// "-CHANGEPRICE=Dep;Plu;Pr1;Pr2": record 241 written through "-VKQC=".
void ChangePriceCmd(Engine& e, const std::string& command, int mode);
// "-WIFIDATA=Dep;Dev": record 332 of one device as CSV rows and LF.
void WifiDataCmd(Engine& e, const std::string& command, int mode);
// "-VL2EXPAND=<VL2 line>": the type character, a blank and the fields.
void Vl2ExpandCmd(Engine& e, const std::string& command, int mode);
// "-VL2TOBIN=" (direction 0) and "-BINTOVL2=" (1), both with
// "<VL2 file>;<record file>": "OK" or "Convert Error".
void Vl2BinFileCmd(Engine& e, const std::string& command, int direction);

}  // namespace engine
