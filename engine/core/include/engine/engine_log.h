#pragma once
// The engine's log lines and error reports; every line goes to VelaX.Log in
// the data folder through ZnToolsLib.
#include <cstdint>
#include <string>

namespace engine {

struct Engine;

// FmWriteLog(id, module, text, config().data_folder); a line that cannot be
// written leaves error 70001 as the last error.
void writeLog(Engine& e, std::int32_t id, const char* module, const std::string& text);

// The configuration routines' "Fnc:" lines: id 18000, module "kq_Base",
// written from log level 4.
void fncLog(Engine& e, const std::string& text);

// Engine error codes and their texts.
enum ErrorCode : std::int32_t {
    kErrEthernetOpen = 70000,
    kErrConfigFile = 70001,  // also every file that cannot be written
    kErrCommandFile = 70002,
    kErrCmdLength = 70003,
    kErrUnknownCommand = 70004,
    kErrNotValidCommandLine = 70005,
    kErrUnknownCsvId = 70006,
    kErrUnknownVl2Id = 70007,
    kErrFileNotFound = 70008,
    kErrIdNotFound = 70009,
};

// last_error := code; logs "<entry text> : <detail>" with the code as id.
void reportErrorText(Engine& e, std::int32_t code, const char* module, const std::string& detail);
// The same with "<entry text> : <number>".
void reportErrorNumber(Engine& e, std::int32_t code, const char* module, std::int32_t number);

}  // namespace engine
