#pragma once
// The file send: a command file of VL2 lines runs against the scales, one
// line after another through the telegram runner, and every line's answer
// goes into the response file. Reached through QkQVelaSendFile, QVLETHNET
// and the command "-SENDFILE=", which all end in kQVelaSendFile.
#include <cstdint>
#include <string>

#include "platform/file.h"

namespace engine {

struct Engine;

std::int32_t xESendFile(Engine& e, const char* commandFile, const char* responseFile, const char* workFolder,
                        const char* address);
std::int32_t xEVlethnet(Engine& e, const char* text);

// The send parameter text "C<command file>;R<response file>;W<work
// folder>;I<address>" (fields in any order, a later one replacing an
// earlier one of its letter): opens the connections, runs the command file
// and closes them. The state: 0 at least one line converted, -1 none or
// the connections did not open, -2 and -3 a file did not open.
std::int32_t kQVelaSendFile(Engine& e, const std::string& parameters);
// "-I<command file>", "-O<response file>".
std::int32_t kQSendDataFile(Engine& e, const std::string& commandArg, const std::string& responseArg);
// One command text "-VKQC=<VL2 line>" into the open response file: 0 run
// (or its record ID unknown, which writes nothing), -1 the line did not
// convert.
std::int32_t kQSendFile(Engine& e, const std::string& command, platform::File& response);

// "-SENDFILE=<parameters>".
void sendFileCmd(Engine& e, const std::string& command, int mode);

}  // namespace engine
