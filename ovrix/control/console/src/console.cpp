/*
 * Console output takes one of two forms, chosen by whether the output is a terminal. On a
 * terminal, rows, titles and cursor moves go out as escape sequences. Otherwise the text of each
 * row is kept in m_rows and printed as a plain line after every update, while titles, cursor moves
 * and clearing write nothing. takeOver and giveBack form a pair guarded by m_takenOver, so a saved
 * title is restored once.
 */
#include "ovrix_console/console.h"

#include "platform/terminal.h"

namespace ovrix::console {
namespace {

class StandardOutput : public Output {
public:
    void write(std::string_view text) override { platform::writeStdout(text); }
    bool isTerminal() const override { return platform::stdoutIsTerminal(); }
    bool size(int& columns, int& rows) const override { return platform::terminalSize(columns, rows); }
};

constexpr int kPlainWidth = 80;
constexpr int kPlainHeight = 25;

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

Output& standardOutput() {
    static StandardOutput out;
    return out;
}

int Console::con_goto(int column, int row) {
    if (column < 0 || row < 0 || !terminal()) return 0;
    m_out->write(platform::ansiCursorTo(column, row));
    return 1;
}

std::string& Console::rowText(int row) {
    // Rows are created on demand. The resize may move them, so a reference from an earlier call
    // must not be kept across this one.
    if (m_rows.size() <= static_cast<std::size_t>(row)) m_rows.resize(static_cast<std::size_t>(row) + 1);
    return m_rows[static_cast<std::size_t>(row)];
}

void Console::showRow(int row, std::span<const Piece> pieces) {
    if (row < 0) return;
    if (terminal()) {
        std::string out;
        for (const Piece& p : pieces) out += platform::ansiCursorTo(p.column, row) + p.text;
        m_out->write(out);
        return;
    }
    // Without a screen, the row is overwritten as the screen would be and
    // printed whole.
    std::string& text = rowText(row);
    for (const Piece& p : pieces) {
        const std::size_t end = static_cast<std::size_t>(p.column) + p.text.size();
        // Blanks close any gap before the piece and make the replaced range exist: a 5-character
        // row taking 14 characters at column 25 grows to 39.
        if (text.size() < end) text.resize(end, ' ');
        text.replace(static_cast<std::size_t>(p.column), p.text.size(), p.text);
    }
    m_out->write(trimRight(text) + "\n");
}

int Console::writeLine(std::string_view text) {
    m_out->write(std::string(text) + "\n");
    return 1;
}

void Console::write(std::string_view text) { m_out->write(text); }

int Console::bufferWidth() const {
    int columns = 0, rows = 0;
    return m_out->size(columns, rows) ? columns : kPlainWidth;
}

int Console::bufferHeight() const {
    int columns = 0, rows = 0;
    return m_out->size(columns, rows) ? rows : kPlainHeight;
}

void Console::statusLine(std::string_view text) {
    std::string line(text);
    const auto width = static_cast<std::size_t>(bufferWidth());
    if (line.size() < width) line.resize(width, ' ');
    if (terminal()) {
        m_out->write(platform::ansiCursorTo(0, 0) + platform::ansiStatusColours(line));
        return;
    }
    // The padding overwrites what an earlier, longer text left within the width; showRow trims it
    // again for printing.
    const Piece piece{0, line};
    showRow(0, std::span(&piece, 1));
}

void Console::clearScreen() {
    m_rows.clear();
    if (terminal()) m_out->write(platform::ansiClearScreen());
}

void Console::setTitle(std::string_view title) {
    if (terminal()) m_out->write(platform::ansiSetTitle(title));
}

void Console::takeOver(std::string_view title) {
    // A repeated call only changes the title: a second push would leave a saved title behind after
    // the single pop in giveBack.
    if (terminal() && !m_takenOver)
        m_out->write(platform::ansiPushTitle() + platform::ansiSetTitle(title) + platform::ansiCursorVisible(false));
    else
        setTitle(title);
    m_takenOver = true;
}

void Console::giveBack() {
    if (!m_takenOver) return;
    m_takenOver = false;
    if (terminal()) m_out->write(platform::ansiPopTitle() + platform::ansiCursorVisible(true));
}

}  // namespace ovrix::console
