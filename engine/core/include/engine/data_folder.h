#pragma once
// The engine's data folder, the file paths inside it, the program list
// kQVela.def and the small file helpers the rest of the engine uses.
//
// Standard data folder: <common application data>/Garrow/VelakQ_Win32, or
// <common application data>/Kelso/VelaTz_Win32 in sister-brand mode.
#include <cstdint>
#include <string>

namespace engine {

struct Engine;

inline constexpr const char* kLogFileName = "VelaX.Log";
inline constexpr const char* kJournalLogFileName = "kQTaf.Log";
inline constexpr const char* kProgramListFileName = "kQVela.def";
inline constexpr const char* kProgramListSection = "VelakQList";

// name "kQVela.ini" or "DEFAULT": the standard data folder (created);
// anything else is a caller's workspace used as given. Sets data_folder,
// log_file, journal_log_file, ini_file and log_level and returns
// data_folder. When the configuration file is missing this is the first
// start: the defaults are written, the report printed and the process ends
// with exit code 1; when the file cannot be written, the line that names it
// and the reason is printed instead of the report.
const std::string& setupDataFolder(Engine& e, const std::string& name);

// The standard data folder of the current brand; `create` makes the two
// folder levels when they are missing (looked at once per call).
std::string standardDataFolder(Engine& e, bool create);

// The start of every call into the engine: the failed writes of the call
// before forgotten, the standard data folder set up, the configuration's
// log level read, and the host program listed in kQVela.def.
void beginCall(Engine& e);

// data_folder + "/" + name into ini_file (1), log_file (2) or
// journal_log_file (3); returns that path.
std::string buildFilePath(Engine& e, int mode, const std::string& name);

// Records the host program, by its whole path (read once per engine), in
// kQVela.def of the standard data folder.
void registerProgram(Engine& e);
// The text of kQVela.def (empty when missing).
void listPrograms(Engine& e, std::string& answer);
// mode 2: delete the standard folder's log ("Delete OK"/"Delete Error");
// mode 0: its text (empty when it cannot be read).
void logFileCmd(Engine& e, int mode, std::string& answer);

std::string getCommonAppData();
std::string currentFolder();
// The view library ZnBase beside the engine library (never the current folder).
std::string znBaseDllPath();
// 0 when the path names an existing file or folder, -1 otherwise.
int fileExists(const std::string& path);
// ASCII upper case, in place.
void upperCase(std::string& text);
void sleepSeconds(std::int32_t seconds);

}  // namespace engine
