#pragma once
// The program's console: standard output, and whether it is a terminal.
// On a terminal the status row, the title, the cursor and clearing use ANSI
// escape sequences (never a shell); callers write plain lines otherwise.
#include <string>
#include <string_view>

namespace platform {

// True when standard output is a terminal.
bool stdoutIsTerminal();
// Writes to standard output and flushes at once.
void writeStdout(std::string_view text);
// Columns and rows of the terminal on standard output; false when it has none.
bool terminalSize(int& columns, int& rows);

// Escape sequences (ECMA-48 and the xterm title controls). Rows and columns
// count from 0 as the console functions do.
std::string ansiCursorTo(int column, int row);
std::string ansiClearScreen();  // clears and puts the cursor home
std::string ansiCursorVisible(bool visible);
std::string ansiSetTitle(std::string_view title);
// The terminal keeps a stack of titles: push saves the current one, pop
// brings it back.
std::string ansiPushTitle();
std::string ansiPopTitle();
// Colours a text red on white, as the status line of the console shows it.
std::string ansiStatusColours(std::string_view text);

}  // namespace platform
