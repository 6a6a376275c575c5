#pragma once
// The console of Ovrix: standard output with a status row at a fixed row
// of the screen, the window title and the cursor.
//
// On a terminal the row is written in place with cursor sequences. When
// standard output is a file or a pipe, the same row is kept as text and
// printed as a plain line after each update, so a log of the output shows
// what the screen showed; titles and cursor shapes then write nothing.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ovrix::console {

// Where the console writes. Tests capture it.
class Output {
public:
    virtual ~Output() = default;
    virtual void write(std::string_view text) = 0;
    virtual bool isTerminal() const = 0;
    // Columns and rows of the screen; false when there is none.
    virtual bool size(int& columns, int& rows) const = 0;
};
// Standard output of the process.
Output& standardOutput();

// One piece of a row: a text from a column on.
struct Piece {
    int column = 0;
    std::string text;
};

class Console {
public:
    explicit Console(Output& out = standardOutput()) : m_out(&out) {}

    bool terminal() const { return m_out->isTerminal(); }

    // Puts the cursor at a column and row (con_goto): 1 on success, 0 on
    // failure (a negative place, or no terminal to move on).
    int con_goto(int column, int row);
    // Writes the pieces into the row and shows it: in place on a terminal,
    // as one plain line otherwise. The cursor stays behind the last piece.
    void showRow(int row, std::span<const Piece> pieces);
    // A text and a line end, at the cursor (write a line): 1, 0 on failure.
    int writeLine(std::string_view text);
    // Plain text at the cursor.
    void write(std::string_view text);
    // Width and height of the screen buffer; 80 by 25 without a terminal.
    int bufferWidth() const;
    int bufferHeight() const;
    // Row 0, padded to the buffer width, red on white.
    void statusLine(std::string_view text);
    // Clears the screen and puts the cursor home ("cls").
    void clearScreen();
    void setTitle(std::string_view title);

    // Takes the console over for the run: keeps the terminal's title to
    // give back, sets the run's title and hides the cursor.
    void takeOver(std::string_view title);
    // Gives back what takeOver changed; nothing when it did not run.
    void giveBack();
    bool takenOver() const { return m_takenOver; }

private:
    std::string& rowText(int row);
    Output* m_out;
    bool m_takenOver = false;
    std::vector<std::string> m_rows;  // the rows as shown, for plain output
};

}  // namespace ovrix::console
