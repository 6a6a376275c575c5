// The status row on a terminal (cursor sequences) and without one (plain
// lines showing the row as the screen would).
#include "ovrix_console/console.h"

#include <gtest/gtest.h>

namespace {

using ovrix::console::Console;
using ovrix::console::Piece;

// Collects everything written in m_text, so a test can compare the exact bytes. size fills in 100
// by 30 in both modes but reports success only as a terminal, so a Console that ignored the result
// would show 100 columns instead of its fallback.
class Capture : public ovrix::console::Output {
public:
    explicit Capture(bool terminal) : m_terminal(terminal) {}
    void write(std::string_view text) override { m_text += text; }
    bool isTerminal() const override { return m_terminal; }
    bool size(int& columns, int& rows) const override {
        columns = 100;
        rows = 30;
        return m_terminal;
    }
    std::string m_text;
    bool m_terminal;
};

TEST(ConsoleTerminal, RowPiecesGoToTheirColumns) {
    Capture out(true);
    Console con(out);
    const Piece pieces[] = {{0, "Ovrix"}, {25, "Wait     3 sec"}};
    con.showRow(23, pieces);
    // Positions count from 0 in the calls and from 1 in the sequences: row 23, column 25 becomes
    // 24;26. The comparison comes before con_goto, which appends a sequence of its own.
    EXPECT_EQ(out.m_text, "\x1b[24;1HOvrix\x1b[24;26HWait     3 sec");
    EXPECT_EQ(con.con_goto(0, 23), 1);
    EXPECT_EQ(con.con_goto(-1, 23), 0);
    EXPECT_EQ(con.bufferWidth(), 100);
}

TEST(ConsoleTerminal, TakeOverAndGiveBackPairUp) {
    Capture out(true);
    Console con(out);
    con.giveBack();
    EXPECT_EQ(out.m_text, "");
    con.takeOver("Ovrix WIN (ENG) /cmdH");
    EXPECT_EQ(out.m_text, "\x1b[22;0t\x1b]0;Ovrix WIN (ENG) /cmdH\x07\x1b[?25l");
    out.m_text.clear();
    con.giveBack();
    // The first call cleared the flag, so this one must add nothing.
    con.giveBack();
    EXPECT_EQ(out.m_text, "\x1b[23;0t\x1b[?25h");
}

TEST(ConsolePlain, RowIsPrintedWholeAfterEachUpdate) {
    Capture out(false);
    Console con(out);
    const Piece first[] = {{0, "Ovrix WIN   Vers. 9.62   A NAME"}, {25, "Wait    15 sec  "}};
    // The second piece covers columns 25 to 40 and so replaces "A NAME"; its two trailing blanks
    // stay in the stored row but are not printed.
    con.showRow(2, first);
    const Piece next[] = {{25, "Wait    14 sec"}};
    con.showRow(2, next);
    EXPECT_EQ(out.m_text,
              "Ovrix WIN   Vers. 9.62   Wait    15 sec\n"
              "Ovrix WIN   Vers. 9.62   Wait    14 sec\n");
    EXPECT_EQ(con.con_goto(0, 2), 0);
}

TEST(ConsolePlain, NoSequencesAtAll) {
    Capture out(false);
    Console con(out);
    con.takeOver("title");
    con.setTitle("other");
    con.clearScreen();
    con.giveBack();
    EXPECT_EQ(out.m_text, "");
    EXPECT_EQ(con.bufferWidth(), 80);
    EXPECT_EQ(con.bufferHeight(), 25);
}

TEST(ConsolePlain, StatusLineIsRowZeroPadded) {
    Capture out(false);
    Console con(out);
    con.statusLine("Ovrix");
    EXPECT_EQ(out.m_text, "Ovrix\n");
    Capture term(true);
    Console onScreen(term);
    onScreen.statusLine("Q");
    // One character and 99 blanks fill the 100 columns, all inside the colour sequence.
    EXPECT_EQ(term.m_text, "\x1b[1;1H\x1b[31;47mQ" + std::string(99, ' ') + "\x1b[0m");
}

}  // namespace
