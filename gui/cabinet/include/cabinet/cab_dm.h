#pragma once
// The three workers behind the library's cabinet export: pack one file (and
// its status file), pack a folder tree, unpack a cabinet set. Each reports
// what it does through the callback of its own call, line by line, and
// answers 0 or -1; nothing is thrown out of them.
#include <string>

#include "cabinet/cab_components.h"
#include "platform/export.h"

namespace cabinet {

using V32EventFunc = void(VELA_STDCALL*)(const char* text);

// The callback of a call that passes none: it does nothing.
void VELA_STDCALL DefaultCabCallback(const char* text);

// One writer and one reader whose events report through the callback of
// the call that made the module.
class TCabDM {
public:
    explicit TCabDM(V32EventFunc callback);
    void report(const std::string& line) const;

    TSTCabReader CabR;
    TSTCabWriter CabW;

private:
    V32EventFunc m_callback;
};

// The name of a file's status file: the name without its last four
// characters, "_Status" and the extension in lower case
// ("plu.csv" -> "plu_Status.csv", "report.json" -> "report._Status.json").
std::string statusFileName(const std::string& file);
// The name with its extension replaced (or, without one, appended).
std::string changeFileExt(const std::string& file, const std::string& ext);

// Packs `file` and its status file (when there is one) into the cabinet
// named like the file with the extension ".Cab". -1 when the file does not
// exist, when the cabinet would be the file itself, or on failure.
int FileToCab(V32EventFunc callback, const std::string& file) noexcept;
// Packs every file that matches `sourcePath` (a folder and a file mask) in
// the folder and its subfolders into the cabinet named like `cabinet` with
// the extension ".Cab", keeping the relative folder names. -1 on failure.
int DirToCab(V32EventFunc callback, const std::string& sourcePath, const std::string& cabinet) noexcept;
// Unpacks the cabinet (and the next cabinets of its set) into `folder`.
// -1 when the cabinet does not exist or on failure.
int CabToDir(V32EventFunc callback, const std::string& cabinet, const std::string& folder) noexcept;

}  // namespace cabinet
