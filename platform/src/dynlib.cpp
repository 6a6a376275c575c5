/*
 * Opens shared libraries at run time and works out where library files and loaded modules lie. A
 * Library owns its handle: assignment closes the old one and takes over the other's, leaving that
 * one empty.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

#include <filesystem>

namespace platform {

Library& Library::operator=(Library&& o) noexcept {
    if (this != &o) {
        close();
        m_handle = o.m_handle;
        o.m_handle = nullptr;
    }
    return *this;
}

Library Library::load(const std::string& path) {
    Library lib;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call. A failed load
    // gives a Library with a null handle, and lastError has the reason.
    lib.m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return lib;
}

void* Library::symbol(const char* name) const { return m_handle ? ::dlsym(m_handle, name) : nullptr; }

void Library::close() {
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

std::string Library::lastError() {
    // dlerror forgets its message once read, so a second call in a row gives an empty string.
    const char* e = ::dlerror();
    return e ? std::string(e) : std::string();
}

std::string programLibraryPath(std::string_view programFolder, std::string_view baseName,
                               bool (*exists)(const std::string&)) {
    const std::string file = libraryFileName(baseName);
    std::string beside = joinPath(programFolder, file);
    if (exists(beside)) return beside;
    std::string installed = joinPath(joinPath(programFolder, VELA_LIBRARY_FOLDER_FROM_PROGRAMS), file);
    // With the library in neither place the path beside the program comes back, so a result does
    // not prove that the file exists.
    return exists(installed) ? installed : beside;
}

std::string moduleFolderOf(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || !info.dli_fname) return {};
    // The main program's name is as it was started ("./prog"); a folder
    // relative to the current one would move when the current one does.
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(info.dli_fname, ec);
    std::string path = ec ? std::string(info.dli_fname) : absolute.lexically_normal().string();
    auto pos = path.find_last_of('/');
    return pos == std::string::npos ? std::string(".") : path.substr(0, pos);
}

}  // namespace platform
