#pragma once
// TIniFile: the engine's own reader and writer of its flat configuration
// files (kQVela.ini, the store files, kQVela.def).
//
// File format (CR LF lines on disk):
//   [section]
//   key=value
// There are no comment lines; any other line is written back unchanged.
//
// The object loads at most 128 lines of at most 255 characters and writes
// the whole file back after every single change, so the file on disk equals
// the object's lines after each write. Every public call copies its section,
// key and value into the object first (cut to 127, 127 and 255 characters,
// CR, LF and NUL dropped so that no value can add lines to the file).
#include <array>
#include <cstdint>
#include <string>

namespace engine {

class TIniFile {
public:
    static constexpr int kMaxLines = 128;
    static constexpr std::size_t kMaxLineChars = 255;
    static constexpr std::size_t kMaxNameChars = 127;
    static constexpr std::size_t kMaxValueChars = 255;
    // A key search sees only this many characters of a line.
    static constexpr std::size_t kSearchChars = 128;

    // Loads the file; a missing file is created empty.
    explicit TIniFile(std::string path);
    virtual ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    void writeString(const std::string& section, const std::string& key, const std::string& value);
    void writeInteger(const std::string& section, const std::string& key, std::int32_t value);
    // The value found, else the default.
    std::string readString(const std::string& section, const std::string& key, const std::string& defaultValue);
    // The leading decimal number of the value found (0 when it has none), else the default.
    std::int32_t readInteger(const std::string& section, const std::string& key, std::int32_t defaultValue);

    int lineCount() const { return m_lineCount; }

private:
    void setCall(const std::string& section, const std::string& key, const std::string& value);
    void loadLines();
    void rewrite();
    bool findSection();
    void addSection();
    bool findKey();
    void insertKey();
    void replaceKey();
    std::string keyLine() const;
    void write();

    std::string m_path;
    std::array<std::string, kMaxLines> m_lines;
    int m_current = 0;
    int m_lineCount = 0;
    std::string m_key;
    std::string m_value;
    std::string m_found;
    std::string m_section;
};

}  // namespace engine
