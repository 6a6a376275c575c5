#pragma once
// Dynamic loading of the suite's libraries and plug-ins by file path.
#include <string>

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

}  // namespace platform
