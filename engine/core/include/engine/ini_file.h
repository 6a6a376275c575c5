#pragma once
// TIniFile: the engine's own reader and writer of its flat configuration
// files (kQVela.ini, the store files, kQVela.def).
//
// File format (CR LF lines on disk):
//   [section]
//   key=value
// There are no comment lines; any other line is written back unchanged.
//
// The object loads the whole file, however many lines it has and however
// long they are, and writes the whole file back after every change, so the
// file on disk equals the object's lines after each write. A rewrite goes
// to a temporary file that replaces the old one only when all of it was
// written: a failed rewrite leaves the file as it was, is reported to the
// object's hooks (the engine's failed writes) and is kept as the object's
// write error. Every
// public call copies its section, key and value into the object first,
// with CR, LF and NUL dropped so that no value can add lines to the file.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct Engine;

// What an INI file tells the library it runs in: the engine counts the
// files it holds open and reports failed writes; a user outside the engine
// (the windows library) may watch nothing and read writeError().
struct IniFileHooks {
    void* owner = nullptr;
    void (*opened)(void* owner) = nullptr;
    void (*closed)(void* owner) = nullptr;
    void (*writeFailed)(void* owner, const std::string& path, int error) = nullptr;
};

class TIniFile {
public:
    enum class Missing { Create, Leave };
    // Loads the file in one piece; a missing file is created empty unless
    // told to leave it missing.
    TIniFile(const IniFileHooks& hooks, std::string path, Missing missing = Missing::Create);
    // The engine's file: counted among its open files, a failed write
    // reported to the engine's failed writes.
    TIniFile(Engine& e, std::string path, Missing missing = Missing::Create);
    // Writes what hold() still keeps back. A file that this object created
    // empty and then could not fill is removed again: an empty kQVela.ini
    // would make the next start run on the built-in defaults.
    virtual ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, std::int32_t value);
    // The value found, else the default.
    std::string readString(const std::string& section, const std::string& key, const std::string& defaultValue);
    // The leading decimal number of the value found (0 when it has none), else the default.
    std::int32_t readInteger(const std::string& section, const std::string& key, std::int32_t defaultValue);

    // From now on the changes wait for commit(): a caller that changes
    // several keys writes the file once, with all of them or with none.
    void hold();
    // Writes the changes that hold() kept back and ends the hold. 0 when the
    // file holds every change made through this object, else the system's
    // error number of the first write that failed.
    int commit();
    // The first failed write of this object (0 when there was none).
    int writeError() const { return m_writeError; }

    int lineCount() const { return static_cast<int>(m_lines.size()); }
    // False when the file was not there when the object loaded it.
    bool existed() const { return m_existed; }

private:
    void setCall(const std::string& section, const std::string& key, const std::string& value);
    void loadLines(Missing missing);
    void rewrite();
    bool findSection();
    void addSection();
    bool findKey();
    void insertKey();
    void replaceKey();
    std::string keyLine() const;
    void write();

    IniFileHooks m_hooks;
    std::string m_path;
    std::vector<std::string> m_lines;
    // The file's bytes as this object last read or wrote them: a rewrite
    // that would put the same bytes there again is left out.
    std::string m_onDisk;
    std::size_t m_current = 0;
    bool m_existed = false;
    bool m_createdEmpty = false;
    bool m_held = false;
    bool m_pending = false;
    int m_writeError = 0;
    std::string m_key;
    std::string m_value;
    std::string m_found;
    std::string m_section;
};

}  // namespace engine
