/*
 * Writes to standard output and builds terminal escape sequences. The ansi functions just return
 * strings, which take effect once they are written to a terminal.
 */
#include "platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// write() may accept part of the text, so the loop goes on from where it stopped. An error other
// than an interruption ends it with the rest unwritten.
void writeStdout(std::string_view text) {
    std::fflush(stdout);  // keeps the order with printf output
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// A width of 0 counts as unknown. On false both arguments keep their old values.
bool terminalSize(int& columns, int& rows) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0) return false;
    columns = ws.ws_col;
    rows = ws.ws_row;
    return true;
}

// Callers count from 0, the terminal from 1 and with the row first: column 4, row 2 gives
// ESC[3;5H.
std::string ansiCursorTo(int column, int row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

std::string ansiClearScreen() { return "\x1b[2J\x1b[H"; }

std::string ansiCursorVisible(bool visible) { return visible ? "\x1b[?25h" : "\x1b[?25l"; }

// The cast matters for UTF-8: where char is signed, its bytes from 0x80 up would compare below
// 0x20 and turn into spaces.
std::string ansiSetTitle(std::string_view title) {
    std::string r = "\x1b]0;";
    // A control character would end the sequence early.
    for (char c : title) r.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    r += "\x07";
    return r;
}

std::string ansiPushTitle() { return "\x1b[22;0t"; }
std::string ansiPopTitle() { return "\x1b[23;0t"; }

std::string ansiStatusColours(std::string_view text) { return "\x1b[31;47m" + std::string(text) + "\x1b[0m"; }

}  // namespace platform
