#include "ini_file.h"

#include <utility>

#include "engine/dispatcher.h"
#include "platform/file.h"
#include "platform/numconv.h"

namespace engine {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

unsigned char byteOf(char c) { return static_cast<unsigned char>(c); }

// A caller's text as the object keeps it: line breaks and NULs dropped (a
// value must never start a new line of the file), then cut to the field.
std::string fieldText(const std::string& text, std::size_t maxChars) {
    std::string out;
    out.reserve(std::min(text.size(), maxChars));
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') continue;
        if (out.size() == maxChars) break;
        out.push_back(c);
    }
    return out;
}

// First character as the C string would show it ('\0' for an empty text).
char firstChar(const std::string& s) { return s.empty() ? '\0' : s.front(); }

}  // namespace

TIniFile::TIniFile(std::string path) : m_path(std::move(path)) {
    ++openFileCount();
    loadLines();
}

TIniFile::~TIniFile() { --openFileCount(); }

void TIniFile::loadLines() {
    platform::File f = platform::File::open(m_path, "rb");
    if (!f.isOpen()) {
        // A missing file is created empty, as a later rewrite would do.
        platform::File::open(m_path, "wb");
        return;
    }
    while (m_lineCount < kMaxLines) {
        // fgets with a 256-byte buffer: a longer line continues as the next
        // table line.
        auto line = f.gets(kMaxLineChars + 1);
        if (!line) break;
        // Only line-end characters that are really there are removed, so an
        // LF-only file and a last line without line end keep their text.
        if (!line->empty() && line->back() == '\n') line->pop_back();
        if (!line->empty() && line->back() == '\r') line->pop_back();
        m_lines[static_cast<std::size_t>(m_lineCount++)] = std::move(*line);
    }
}

void TIniFile::rewrite() {
    std::string text;
    for (int i = 0; i < m_lineCount; ++i) {
        text += m_lines[static_cast<std::size_t>(i)];
        text += '\n';
    }
    // Text mode writes each line end as CR LF. A file that cannot be
    // written loses the change; the object keeps it.
    platform::writeFile(m_path, text, /*text=*/true);
}

void TIniFile::setCall(const std::string& section, const std::string& key, const std::string& value) {
    m_section = fieldText(section, kMaxNameChars);
    m_key = fieldText(key, kMaxNameChars);
    m_value = fieldText(value, kMaxValueChars);
}

std::string TIniFile::keyLine() const {
    std::string line = m_key + "=" + m_value;
    if (line.size() > kMaxLineChars) line.resize(kMaxLineChars);
    return line;
}

bool TIniFile::findSection() {
    const std::string wanted = "[" + m_section + "]";
    for (int i = 0; i < m_lineCount; ++i) {
        const std::string& line = m_lines[static_cast<std::size_t>(i)];
        if (firstChar(line) == '[' && equalsNoCase(line, wanted)) {
            m_current = i;
            return true;
        }
    }
    return false;
}

bool TIniFile::findKey() {
    for (int i = m_current + 1; i < m_lineCount; ++i) {
        const std::string& full = m_lines[static_cast<std::size_t>(i)];
        if (firstChar(full) == '[') return false;
        // The first character must match exactly; only the rest of the name
        // is compared without regard to letter case.
        if (firstChar(full) != firstChar(m_key)) continue;

        const std::string_view line = std::string_view(full).substr(0, kSearchChars);
        const std::size_t eq = line.find('=');
        std::string_view name = line.substr(0, eq);
        while (!name.empty() && (byteOf(name.back()) <= 32 || byteOf(name.back()) >= 128)) name.remove_suffix(1);
        if (!equalsNoCase(name, m_key)) continue;

        std::string_view value;
        if (eq != std::string_view::npos) {
            value = line.substr(eq + 1);
            // Blanks and control characters after "=" are skipped; bytes of
            // 128 and above are letters of the value and stay.
            while (!value.empty() && byteOf(value.front()) <= 32) value.remove_prefix(1);
        }
        m_found.assign(value);
        m_current = i;
        return true;
    }
    return false;
}

void TIniFile::addSection() {
    if (m_lineCount >= kMaxLines - 1) return;
    m_lines[static_cast<std::size_t>(m_lineCount++)] = "[" + m_section + "]";
    rewrite();
}

void TIniFile::insertKey() {
    if (m_lineCount >= kMaxLines - 1) return;
    int at = m_current + 1;
    while (at < m_lineCount && firstChar(m_lines[static_cast<std::size_t>(at)]) != '[') ++at;
    for (int i = m_lineCount; i > at; --i) {
        m_lines[static_cast<std::size_t>(i)] = std::move(m_lines[static_cast<std::size_t>(i - 1)]);
    }
    m_lines[static_cast<std::size_t>(at)] = keyLine();
    ++m_lineCount;
    rewrite();
}

void TIniFile::replaceKey() {
    m_lines[static_cast<std::size_t>(m_current)] = keyLine();
    rewrite();
}

void TIniFile::write() {
    if (!findSection()) {
        addSection();
        findSection();
        insertKey();
    } else if (findKey()) {
        replaceKey();
    } else {
        insertKey();
    }
}

void TIniFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    setCall(section, key, value);
    write();
}

void TIniFile::writeInteger(const std::string& section, const std::string& key, std::int32_t value) {
    setCall(section, key, platform::decimal(value));
    write();
}

std::string TIniFile::readString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) {
    setCall(section, key, defaultValue);
    if (findSection() && findKey()) return m_found;
    return m_value;
}

std::int32_t TIniFile::readInteger(const std::string& section, const std::string& key, std::int32_t defaultValue) {
    setCall(section, key, std::string());
    if (findSection() && findKey()) return platform::atoi32(m_found);
    return defaultValue;
}

}  // namespace engine
