#pragma once
// Clone mode: a scale's master data copied to other scales. A clone read
// lists a fixed set of record IDs from one device (or from every device of
// the network map) into that device's read file of VL2 lines in the data
// folder; a clone write turns a source device's read file into a command
// file for a target device and sends it line by line, the answers going
// into a response file. Files, the device number always in two digits:
//   CloR_<dev>_out.kqf   the read file
//   CloW_<dev>_in.kqf    the command file made for a target
//   CloW_<dev>_rsp.kqf   one answer line per command line
//
// Modes: 0, 1 and 2 clone read ("-CLORN=", "-CLORO=", "-CLORP="), 5 clone
// write from a source to a target ("-CLOWS="), 6 every device from its own
// read file ("-CLOWA=").
#include <string>

namespace engine {

struct Engine;

// The clone options: the answer is "End of Clone Mode" or "Not valid values".
void CloneCmd(Engine& e, const std::string& command, int mode);

// Device 0: every device of the network map, each into its own read file.
void CloneRead(Engine& e, int mode, int device, std::string& text);
void CloneReadDevice(Engine& e, int mode, int device, std::string& text);
// Target 0 makes the command file and sends nothing.
void CloneWriteDevice(Engine& e, int mode, int source, int target, std::string& text);
void CloneWriteAll(Engine& e, int mode, std::string& text);
// "-I<command file>", "-O<response file>": the command file's lines run
// against the target; 0, or -1 when a file did not open (error 70008).
int kQSendCloneFile(Engine& e, const std::string& in, const std::string& out, int target);

}  // namespace engine
