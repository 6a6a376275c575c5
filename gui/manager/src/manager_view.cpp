/*
 * Serves two requests from outside: a command text, matched by its first characters, and a request
 * to view one file. Both ask for the application before making a window, since no widget can exist
 * without it.
 */
#include "manager/manager_window.h"
#include "znbase/application.h"

#include <string_view>

namespace manager {
namespace {

// The first characters of `text`, upper-cased, are `word` (upper case).
bool beginsWithWord(const std::string& text, std::string_view word) {
    // Keeps the loop from indexing past the end of a shorter text.
    if (text.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = text[i];
        if (((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c) != word[i]) return false;
    }
    return true;
}

}  // namespace

std::string ZnManCmdText(binding::ZnManTools& tools, const std::string& command) {
    if (beginsWithWord(command, "-RUNMANAGER")) {
        if (znbase::application()) {
            TFrmZnMan window(tools);
            window.exec();
        }
        return {};
    }
    if (beginsWithWord(command, "-VERSION")) return tools.InfoText(0);
    return {};
}

void RunView(binding::ZnManTools& tools, std::int32_t mode, const std::string& fileName) {
    if (!znbase::application()) return;
    TFrmZnMan window(tools);
    // Comes after the window, whose constructor has already queried the engine.
    if (tools.programNamed("VELATZ")) return;
    window.SetViewMode(2);
    window.ShowFile(mode, fileName);
    window.exec();
}

}  // namespace manager
