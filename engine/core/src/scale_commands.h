#pragma once
// The commands that answer what the engine knows about the scale network
// beyond "-NETMAP": the extended and the wireless map, the scales' clock,
// the number table, a record's default list request, the device
// information texts, the scale lists and the USB version. The map views
// ("-VNETMAP", "-VEXTMAP") write their file and show it only where the
// windows library is at hand; without it they answer the CSV text.
#include <string>

namespace engine {

struct Engine;

void ExtMapCmd(Engine& e, const std::string& command, int mode);
void GetTimeCmd(Engine& e, const std::string& command, int mode);
void SetTimeCmd(Engine& e, const std::string& command, int mode);
void VxTableCmd(Engine& e, const std::string& command, int mode);
void KidlCmd(Engine& e, const std::string& command, int mode);
void KqInfoCmd(Engine& e, const std::string& command, int mode);
void ScaleNetCmd(Engine& e, const std::string& command, int mode);
void ScaleInfoCmd(Engine& e, const std::string& command, int mode);
void UsbVersionCmd(Engine& e, const std::string& command, int mode);

// The view step of the map commands: with the windows library at hand the
// answer is written to `fileName` in the data folder and shown in a grid,
// and the answer becomes empty ("File not found <path>" when the file is
// not there); without the library nothing is written and the answer stays.
void ShowMapFile(Engine& e, const char* fileName);

}  // namespace engine
