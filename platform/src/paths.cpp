#include "platform/paths.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace platform {

std::string joinPath(std::string_view a, std::string_view b) {
    std::string r(a);
    r += kPathSeparator;
    r += b;
    return r;
}

namespace {
std::string commonAppDataPath() {
    std::string v = getEnv("PROGRAMDATA");
    if (!v.empty()) return v;
    if (::geteuid() == 0) return "/var/lib";
    v = getEnv("XDG_DATA_HOME");
    if (!v.empty()) return v;
    std::string home = getEnv("HOME");
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::geteuid())) home = pw->pw_dir;
    }
    return home + "/.local/share";
}
}  // namespace

std::string commonAppDataFolder() {
    // The Windows folder always exists; here it may not yet (a fresh
    // ~/.local/share, a new PROGRAMDATA). Without it no configuration file
    // could be written and every start would be a first start.
    std::string path = commonAppDataPath();
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

std::string dmsRootFolder() {
    std::string v = getEnv("VELA_DMS_ROOT");
    return v.empty() ? std::string("/var/lib/VelaDmsData") : v;
}

std::string currentFolder() {
    std::error_code ec;
    auto p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

bool makeFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool pathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool renameNoReplace(const std::string& from, const std::string& to) {
    // renameat2 refuses an existing target in one step; a file system that
    // does not know the flag gets link(), which fails with EEXIST instead of
    // replacing, as rename() would.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

bool copyFile(const std::string& from, const std::string& to, bool overwrite) {
    if (!overwrite && pathExists(to)) return false;
    const auto bytes = readFile(from);
    if (!bytes) return false;
    // A copy that fails half way leaves the old file, not a cut one (a cut
    // program that still starts is worse than none).
    if (!writeFile(to, *bytes)) return false;
    std::error_code ec;
    fs::permissions(to, fs::status(from, ec).permissions(), ec);
    return !ec;
}

std::vector<std::string> listFolder(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (matchesPattern(name, pattern)) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool matchesPattern(const std::string& name, const std::string& pattern) {
    return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

std::string baseName(std::string_view path) {
    auto pos = path.find_last_of("/\\");
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string dirName(std::string_view path) {
    auto pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos));
}

std::string libraryFileName(std::string_view name) {
    std::string r = "lib";
    r += name;
    r += ".so";
    return r;
}

}  // namespace platform
