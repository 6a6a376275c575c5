#pragma once
// Paths and folders. Paths are 8-bit texts used as given; the separator is '/'.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline constexpr char kPathSeparator = '/';

// a + "/" + b (a doubled separator is harmless, as on Windows).
std::string joinPath(std::string_view a, std::string_view b);

// The machine's common application-data folder: $PROGRAMDATA when set and
// not empty, else /var/lib for root and $XDG_DATA_HOME (or ~/.local/share)
// for other users. Created (with its parents) when missing.
std::string commonAppDataFolder();
// The exchange root of the DMS service: $VELA_DMS_ROOT or /var/lib/VelaDmsData.
std::string dmsRootFolder();

std::string currentFolder();
// Creates one folder level; true when it exists afterwards.
bool makeFolder(const std::string& path);
bool pathExists(const std::string& path);
bool isRegularFile(const std::string& path);
bool removeFile(const std::string& path);
bool renameFile(const std::string& from, const std::string& to);
// Moves `from` to `to` only when `to` does not exist yet (never overwrites).
bool renameNoReplace(const std::string& from, const std::string& to);
// Copies the bytes and the permissions; the copy replaces `to` whole
// (writeFile), so a failed copy leaves the old file as it was.
bool copyFile(const std::string& from, const std::string& to, bool overwrite);
// Names (not paths) of the entries of `folder` that match the shell pattern.
std::vector<std::string> listFolder(const std::string& folder, const std::string& pattern = "*");
// Whether a name matches a shell pattern, as listFolder matches.
bool matchesPattern(const std::string& name, const std::string& pattern);

// Last path component, split at '/' and '\'.
std::string baseName(std::string_view path);
// Everything before the last '/' or '\' (empty when there is none).
std::string dirName(std::string_view path);

// File name of a shared library from its base name ("kQVela" -> "libkQVela.so").
std::string libraryFileName(std::string_view baseName);

}  // namespace platform
