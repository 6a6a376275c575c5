#include "ini_file.h"

#include <utility>

#include "platform/file.h"
#include "platform/numconv.h"
#include "platform/paths.h"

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

// A caller's text as the object keeps it: line breaks and NULs dropped, so
// that a value can never start a new line of the file.
std::string fieldText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '\0') continue;
        out.push_back(c);
    }
    return out;
}

// First character as the C string would show it ('\0' for an empty text).
char firstChar(const std::string& s) { return s.empty() ? '\0' : s.front(); }

}  // namespace

TIniFile::TIniFile(const IniFileHooks& hooks, std::string path, Missing missing)
    : m_hooks(hooks), m_path(std::move(path)) {
    if (m_hooks.opened) m_hooks.opened(m_hooks.owner);
    loadLines(missing);
}

TIniFile::~TIniFile() {
    if (m_pending) commit();
    if (m_createdEmpty && m_writeError != 0 && m_onDisk.empty() && platform::readFile(m_path) == std::string()) {
        platform::removeFile(m_path);
    }
    if (m_hooks.closed) m_hooks.closed(m_hooks.owner);
}

void TIniFile::loadLines(Missing missing) {
    auto bytes = platform::readFile(m_path);
    if (!bytes) {
        // A missing file is created empty, as a later rewrite would do.
        if (missing == Missing::Create) m_createdEmpty = platform::File::open(m_path, "wb").isOpen();
        return;
    }
    m_existed = true;
    m_onDisk = std::move(*bytes);
    std::string_view rest(m_onDisk);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        // Only line-end characters that are really there are removed, so an
        // LF-only file and a last line without line end keep their text.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        m_lines.emplace_back(line);
    }
}

void TIniFile::rewrite() {
    if (m_held) {
        m_pending = true;
        return;
    }
    m_pending = false;
    std::string text;
    for (const std::string& line : m_lines) {
        text += line;
        text += '\n';
    }
    // Text mode writes each line end as CR LF.
    std::string bytes = platform::toDiskText(text);
    if (bytes == m_onDisk) return;
    // A configuration file may be a link an administrator set up: the link
    // stays and the file it points to is written.
    if (const platform::WriteStatus status = platform::writeFile(m_path, bytes, false, platform::AtLink::Follow);
        !status) {
        // The file keeps its old bytes; the object keeps the change.
        if (m_writeError == 0) m_writeError = status.error;
        if (m_hooks.writeFailed) m_hooks.writeFailed(m_hooks.owner, m_path, status.error);
        return;
    }
    m_onDisk = std::move(bytes);
}

void TIniFile::hold() { m_held = true; }

int TIniFile::commit() {
    m_held = false;
    if (m_pending) rewrite();
    return m_writeError;
}

void TIniFile::setCall(const std::string& section, const std::string& key, const std::string& value) {
    m_section = fieldText(section);
    m_key = fieldText(key);
    m_value = fieldText(value);
}

std::string TIniFile::keyLine() const { return m_key + "=" + m_value; }

bool TIniFile::findSection() {
    const std::string wanted = "[" + m_section + "]";
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const std::string& line = m_lines[i];
        if (firstChar(line) == '[' && equalsNoCase(line, wanted)) {
            m_current = i;
            return true;
        }
    }
    return false;
}

bool TIniFile::findKey() {
    for (std::size_t i = m_current + 1; i < m_lines.size(); ++i) {
        const std::string& full = m_lines[i];
        if (firstChar(full) == '[') return false;
        // The first character must match exactly; only the rest of the name
        // is compared without regard to letter case.
        if (firstChar(full) != firstChar(m_key)) continue;

        const std::string_view line(full);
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
    m_lines.push_back("[" + m_section + "]");
    rewrite();
}

void TIniFile::insertKey() {
    std::size_t at = m_current + 1;
    while (at < m_lines.size() && firstChar(m_lines[at]) != '[') ++at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), keyLine());
    rewrite();
}

void TIniFile::replaceKey() {
    m_lines[m_current] = keyLine();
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

std::string TIniFile::readString(const std::string& section, const std::string& key, const std::string& defaultValue) {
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
