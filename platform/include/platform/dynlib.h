#pragma once
// Dynamic loading of the suite's libraries and plug-ins by file path.
#include <string>
#include <string_view>

#include "platform/paths.h"

namespace platform {

class Library {
public:
    Library() = default;
    ~Library() { close(); }
    Library(Library&& o) noexcept : m_handle(o.m_handle) { o.m_handle = nullptr; }
    Library& operator=(Library&& o) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Loads the library at `path` (used as given).
    static Library load(const std::string& path);
    bool isLoaded() const { return m_handle != nullptr; }
    // Export by name; nullptr when missing.
    void* symbol(const char* name) const;
    void close();
    // The loader's last error text.
    static std::string lastError();

private:
    void* m_handle = nullptr;
};

// Folder of the shared object (or program) that contains `address`. Plug-ins
// are loaded from there, never from the current folder.
std::string moduleFolderOf(const void* address);

// Path of the suite's library `baseName` ("kQVela") for a program in
// `programFolder`: beside the program, where the build tree keeps it as the
// Windows folder did, or else in the library folder of the installation the
// program belongs to (lib/ beside bin/); when it is in neither, the path
// beside the program. Never the current folder. `exists` is the file test.
std::string programLibraryPath(std::string_view programFolder, std::string_view baseName,
                               bool (*exists)(const std::string&) = isRegularFile);

}  // namespace platform
