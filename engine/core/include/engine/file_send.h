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
// The outcome of one VL2 command line.
enum class Vl2Run {
    Ran,           // run through the telegram runner; its answer is the engine's response
    UnknownId,     // the record ID is refused: answer "Unknown kQ ID = <id>", logged, nothing sent
    NotConverted,  // the line gave no request (error 70009): nothing sent
};
// The answer line a command file gets for a line that gave no request.
inline constexpr const char* kNotConvertedLine = "02E-1 (ID not found or incorrect...)";
// Runs the VL2 line of the command text "-VKQC=<VL2 line>" (record ID in
// the line's characters 2 to 6) through the telegram runner in the output
// mode. The line's own control word, department and device decide what the
// request does.
Vl2Run runVl2Command(Engine& e, const std::string& command, std::int32_t outputMode);
// One command text "-VKQC=<VL2 line>" into the open response file: 0 run
// (or its record ID unknown, which writes nothing), -1 the line did not
// convert.
std::int32_t kQSendFile(Engine& e, const std::string& command, platform::File& response);

// "-SENDFILE=<parameters>".
void sendFileCmd(Engine& e, const std::string& command, int mode);

}  // namespace engine
