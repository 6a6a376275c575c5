/*
 * Looks up settings by name, first in the process environment and then in a configuration file of
 * name and value lines. The file is read at the first lookup that needs it and kept in run.config,
 * so later lookups search memory. The two number readers build on qtr_getenv and give no value
 * when the setting is missing or holds no number.
 */
#include "ovrix_run/settings.h"

#include <cstdlib>

#include "platform/file.h"
#include "platform/numconv.h"

namespace ovrix {
namespace {

constexpr std::size_t kLineBuffer = 256;  // lines of up to 255 characters

// Reads the table; false when a line without separator spoils the file.
bool readTable(ConfigTable& table, platform::File& file) {
    std::vector<std::pair<std::string, std::string>> entries;
    while (entries.size() < kConfigEntries) {
        std::optional<std::string> line = file.gets(kLineBuffer);
        if (!line) break;
        const auto first = static_cast<unsigned char>(line->front());
        // A line that begins with a control character, such as a tab or a line break, or with a
        // byte above 127 ends the reading. The entries collected so far are kept.
        if (first < 32 || first > 127) break;
        std::size_t start = line->find_first_not_of(' ');
        if (start == std::string::npos) start = line->size();
        std::string text = line->substr(start);
        if (!text.empty() && text.front() == '#') continue;
        const std::size_t cut = text.find_first_of("\r\n");
        if (cut != std::string::npos) text.resize(cut);
        std::size_t sep = text.find('=');
        // An equals sign wins even behind a space: "A B=C" gives the name A and the value C, while
        // "A B" gives A and B.
        if (sep == std::string::npos) sep = text.find(' ');
        // A line of spaces alone also ends up here, since nothing is left of it to split.
        if (sep == std::string::npos) return false;
        std::string name = text.substr(0, sep);
        name = name.substr(0, name.find(' '));
        const std::size_t valueStart = text.find_first_not_of(' ', sep + 1);
        entries.emplace_back(std::move(name),
                             valueStart == std::string::npos ? std::string() : text.substr(valueStart));
    }
    table.entries = std::move(entries);
    // An empty table is read again at the next lookup.
    table.loaded = !table.entries.empty();
    return true;
}

}  // namespace

std::optional<std::string> conf_lookup(Run& run, const std::string& name) {
    ConfigTable& table = run.config;
    if (!table.loaded) {
        if (table.path.empty()) return std::nullopt;
        platform::File file = platform::File::open(table.path, "rt");
        if (!file.isOpen()) return std::nullopt;
        if (!readTable(table, file)) {
            table.entries.clear();
            return std::nullopt;
        }
    }
    // When a name stands in the file twice, the first entry wins.
    for (const auto& [key, value] : table.entries)
        if (key == name) return value;
    return std::nullopt;
}

std::optional<std::string> qtr_getenv(Run& run, const char* name) {
    // A variable set to empty text still counts as set and hides the entry in the file.
    if (const char* value = std::getenv(name)) return std::string(value);
    return conf_lookup(run, name);
}

std::optional<std::int32_t> settingDecimal(Run& run, const char* name) {
    const std::optional<std::string> text = qtr_getenv(run, name);
    if (!text) return std::nullopt;
    std::size_t used = 0;
    const std::int32_t v = platform::strtol32(*text, 10, &used);
    if (used == 0) return std::nullopt;
    return v;
}

std::optional<std::int32_t> settingWithBase(Run& run, const char* name) {
    const std::optional<std::string> text = qtr_getenv(run, name);
    if (!text) return std::nullopt;
    std::size_t used = 0;
    // Base 0 lets the prefix choose, as in strtol: 0x10 is 16 and 010 is 8, where settingDecimal
    // reads 010 as 10.
    const std::int32_t v = platform::strtol32(*text, 0, &used);
    if (used == 0) return std::nullopt;
    return v;
}

}  // namespace ovrix
