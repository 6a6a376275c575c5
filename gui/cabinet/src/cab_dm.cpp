/*
 * Packs a file or a folder into a cabinet, or unpacks one, and answers 0 on success and -1 on
 * failure. Each call runs its work through guardedWorker, which builds a TCabDM for that call
 * alone. The TCabDM constructor ties the reader's and writer's events to the caller's callback, so
 * progress lines and failure texts arrive by the same route.
 */
#include "cabinet/cab_dm.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"

namespace fs = std::filesystem;

namespace cabinet {
namespace {

// The extension of the file-name part, with its dot; empty when none.
std::string::size_type extensionStart(const std::string& file) {
    const auto dot = file.find_last_of('.');
    const auto sep = file.find_last_of("/\\");
    // A dot in front of the last separator belongs to a folder name: "a.b/c" has no extension,
    // while "a/b.tar.gz" gives the position of the last dot.
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string::npos;
    return dot;
}

// Runs one worker: a failure inside the components is reported through the
// call's callback and answered -1, and goes no further.
template <typename F>
int guardedWorker(V32EventFunc callback, F&& work) noexcept {
    try {
        TCabDM module(callback);
        // The inner try needs the module alive to report the failure. The outer one catches what
        // is left: a failure while building the module, an exception thrown by the callback
        // itself, or one not derived from std::exception. Those give -1 without a report.
        try {
            return work(module);
        } catch (const std::exception& e) {
            module.report(e.what());
        }
    } catch (...) {
    }
    return -1;
}

}  // namespace

void VELA_STDCALL DefaultCabCallback(const char*) {}

TCabDM::TCabDM(V32EventFunc callback) : m_callback(callback ? callback : DefaultCabCallback) {
    // The event handlers capture this, so they are valid only while the object stays at its
    // address.
    CabR.OnCabinetInfo = [this](const std::string& nextCabinet, const std::string& nextDisk,
                                const std::string& cabinetPath, int setId, int cabinetNumber) {
        char line[2048];
        // A line longer than the buffer is cut to 2047 characters and its terminating zero.
        std::snprintf(line, sizeof line, "NCab %s DName %s Path %s ID %d No %d", nextCabinet.c_str(), nextDisk.c_str(),
                      cabinetPath.c_str(), setId, cabinetNumber);
        report(line);
        return true;
    };
    CabR.OnCopyFile = [this](const CabFileEntry&, std::string& destination) {
        // The destination is reported but left as proposed; returning true lets the extraction go
        // on, where false would abort it.
        report(destination);
        return true;
    };
    CabR.OnLog = [this](const std::string& line) { report(line); };
    CabW.OnBeforeFileAdd = [this](const std::string& source) {
        report(source);
        return true;
    };
}

void TCabDM::report(const std::string& line) const { m_callback(line.c_str()); }

std::string changeFileExt(const std::string& file, const std::string& ext) {
    const auto dot = extensionStart(file);
    return (dot == std::string::npos ? file : file.substr(0, dot)) + ext;
}

std::string statusFileName(const std::string& file) {
    const auto dot = extensionStart(file);
    std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    // The cast keeps bytes above 127 from reaching tolower as negative values, which it does not
    // allow.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // With a three-letter extension the last four characters are the dot and the extension:
    // "logs/Run.LOG" becomes "logs/Run_Status.log".
    return file.substr(0, file.size() < 4 ? 0 : file.size() - 4) + "_Status" + ext;
}

int FileToCab(V32EventFunc callback, const std::string& file) noexcept {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return -1;
    // A source already named "x.Cab" maps to itself here. The test that follows compares the
    // files, not the spelling, so it also catches another path to the same file.
    const std::string cabinet = changeFileExt(file, ".Cab");
    // Opening the cabinet deletes an old one of its name: never the source.
    if (fs::exists(cabinet, ec) && fs::equivalent(cabinet, file, ec)) return -1;
    return guardedWorker(callback, [&](TCabDM& dm) {
        const std::string status = statusFileName(file);
        dm.CabW.SetCompressionType(cctMsZip);
        dm.CabW.Open(cabinet);
        dm.CabW.AddFile(file, platform::baseName(file));
        std::error_code statusEc;
        // The status file is looked for beside the source and is optional: without it the cabinet
        // holds the source alone.
        if (fs::is_regular_file(status, statusEc)) dm.CabW.AddFile(status, platform::baseName(status));
        dm.CabW.Close(true);
        return 0;
    });
}

int DirToCab(V32EventFunc callback, const std::string& sourcePath, const std::string& cabinet) noexcept {
    return guardedWorker(callback, [&](TCabDM& dm) {
        dm.CabW.SetCompressionType(cctMsZip);
        dm.CabW.Open(changeFileExt(cabinet, ".Cab"));
        dm.CabW.AddFiles(sourcePath, "", cafsoRecurseSubdirs);
        dm.CabW.Close(true);
        return 0;
    });
}

int CabToDir(V32EventFunc callback, const std::string& cabinet, const std::string& folder) noexcept {
    std::error_code ec;
    if (!fs::is_regular_file(cabinet, ec)) return -1;
    return guardedWorker(callback, [&](TCabDM& dm) {
        // Options of 0 leave out cefsoProcessOnlyOneVolume, so the extraction goes on through the
        // next cabinets of a set.
        dm.CabR.ExtractFiles(cabinet, folder, 0);
        return 0;
    });
}

}  // namespace cabinet
