// The memo bar on a real memo, driven by key strokes and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <memory>

#include "components/memo_bar.h"
#include "gui_testing/test_app.h"

namespace {

using components::TInsertState;
using components::TMemoBar;

// Drives a bar attached to a memo through real key and mouse events. The helpers read the texts
// off the panels, so the tests check what a user would see.
class MemoBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_memo.setLineWrapMode(QPlainTextEdit::NoWrap);
        m_bar.SetMemo(&m_memo);
    }
    void placeCaret(int position) {
        QTextCursor c = m_memo.textCursor();
        c.setPosition(position);
        m_memo.setTextCursor(c);
    }
    QString chars() const { return m_bar.CharsPanel()->text(); }
    QString state() const { return m_bar.InsertStatePanel()->text(); }
    QString location() const { return m_bar.LocationPanel()->text(); }

    // Declared ahead of the widgets because Qt needs its application object before the first
    // QWidget is constructed. Members are destroyed in reverse order, so the bar goes while its
    // memo is still alive.
    gui_testing::AppFirst m_app;
    QPlainTextEdit m_memo;
    TMemoBar m_bar;
};

TEST_F(MemoBarTest, LineBreaksCountAsTwoCharacters) {
    m_memo.setPlainText("abc\nde");
    placeCaret(4);  // before the d
    QTest::keyClick(&m_memo, Qt::Key_Right);
    // The caret is at document position 5, where Qt counts the break as one character. The panel
    // counts it as two: 3 + 2 + 1 = 6 before the caret, and 3 + 2 + 2 = 7 in all.
    EXPECT_EQ(chars(), "6/7");
    EXPECT_EQ(location(), "Ln: 2 Col: 1");
    EXPECT_EQ(state(), "INSERT");
}

TEST_F(MemoBarTest, InsertKeyTogglesTheTypingMode) {
    m_memo.setPlainText("abc");
    placeCaret(0);
    QTest::keyClick(&m_memo, Qt::Key_Insert);
    EXPECT_EQ(state(), "OVERWRITE");
    EXPECT_EQ(m_bar.InsertState(), TInsertState::isOverwrite);
    EXPECT_EQ(m_memo.cursorWidth(), m_bar.OverwriteCaretWidth());
    QTest::keyClicks(&m_memo, "XY");
    EXPECT_EQ(m_memo.toPlainText(), "XYc");
    // At the end there is nothing to replace: the text grows.
    QTest::keyClicks(&m_memo, "12");
    // The caret stood at 2, so the 1 replaces the c and the 2 is appended.
    EXPECT_EQ(m_memo.toPlainText(), "XY12");
    // A selection is replaced whole.
    QTextCursor c = m_memo.textCursor();
    // Anchor 1 and caret 3 select "Y1". The z takes the place of both and leaves the caret at 2,
    // which is where the i goes in further down.
    c.setPosition(1);
    c.setPosition(3, QTextCursor::KeepAnchor);
    m_memo.setTextCursor(c);
    QTest::keyClicks(&m_memo, "z");
    EXPECT_EQ(m_memo.toPlainText(), "Xz2");

    QTest::keyClick(&m_memo, Qt::Key_Insert);
    EXPECT_EQ(state(), "INSERT");
    EXPECT_EQ(m_memo.cursorWidth(), 1);
    QTest::keyClicks(&m_memo, "i");
    EXPECT_EQ(m_memo.toPlainText(), "Xzi2");
}

TEST_F(MemoBarTest, WithoutMemo) {
    m_bar.SetMemo(nullptr);
    EXPECT_EQ(chars(), "0/0");
    EXPECT_EQ(state(), "?");
    EXPECT_EQ(location(), "Ln: 0 Col: 0");
}

TEST_F(MemoBarTest, TheModeIsTheBarsAndGoesToTheNextMemo) {
    m_bar.ToggleInsertState();
    QPlainTextEdit other;
    m_bar.SetMemo(&other);
    EXPECT_TRUE(other.overwriteMode());
    // The memo that is let go gets insert mode and the one-pixel caret back.
    EXPECT_FALSE(m_memo.overwriteMode());
    EXPECT_EQ(m_memo.cursorWidth(), 1);
    EXPECT_EQ(state(), "OVERWRITE");
    // The old memo no longer reports to the bar.
    m_memo.setPlainText("abc");
    placeCaret(2);
    QTest::keyClick(&m_memo, Qt::Key_Left);
    // The old memo's caret is now at column 1. The panel still shows column 0, the place in the
    // empty new memo.
    EXPECT_EQ(location(), "Ln: 1 Col: 0");
}

TEST(MemoBarLifetime, EitherMayGoFirst) {
    // No fixture here, so the application has to be asked for before the first widget.
    gui_testing::app();
    QPlainTextEdit memo;
    {
        TMemoBar bar;
        bar.SetMemo(&memo);
        bar.ToggleInsertState();
    }
    // The memo works on its own again, in its own typing mode.
    EXPECT_FALSE(memo.overwriteMode());
    QTest::keyClicks(&memo, "ok");
    QTest::keyClick(&memo, Qt::Key_Insert);
    EXPECT_EQ(memo.toPlainText(), "ok");

    TMemoBar bar;
    {
        QPlainTextEdit shortLived;
        bar.SetMemo(&shortLived);
    }
    // The bar outlived its memo and must count as having none instead of reaching for the
    // destroyed one.
    bar.UpdateChars();
    EXPECT_EQ(bar.CharsPanel()->text(), "0/0");
}

TEST_F(MemoBarTest, GoToLineAsksForALineOfTheMemo) {
    m_memo.setPlainText("one\ntwo\nthree");
    placeCaret(0);
    QString caption;
    QString prompt;
    QString answer = "3";
    bool cancel = false;
    // The lambda holds the locals by reference, so later steps change the answer or cancel without
    // installing a new prompt.
    m_bar.setLinePrompt([&](QWidget*, const QString& c, const QString& p) -> std::optional<QString> {
        caption = c;
        prompt = p;
        if (cancel) return std::nullopt;
        return answer;
    });
    QTest::mouseClick(m_bar.LocationPanel(), Qt::LeftButton);
    EXPECT_EQ(caption, "Go To line");
    EXPECT_EQ(prompt, "Line number (1 - 3)");
    EXPECT_EQ(m_memo.textCursor().position(), 8);
    EXPECT_EQ(location(), "Ln: 3 Col: 0");

    // Below the range, above it, not a number and empty: each leaves the caret where it was.
    for (const char* bad : {"0", "4", "x", ""}) {
        answer = bad;
        m_bar.GoToLine();
        EXPECT_EQ(m_memo.textCursor().position(), 8) << bad;
    }
    answer = " 2 ";
    m_bar.GoToLine();
    EXPECT_EQ(m_memo.textCursor().position(), 4);
    cancel = true;
    placeCaret(1);
    m_bar.GoToLine();
    EXPECT_EQ(m_memo.textCursor().position(), 1);
}

TEST_F(MemoBarTest, AClickInTheMemoMovesTheLocation) {
    m_memo.setPlainText("first line\nsecond line");
    m_memo.resize(300, 200);
    m_memo.show();
    QTextCursor target(m_memo.document()->findBlockByNumber(1));
    target.setPosition(target.position() + 3);
    const QRect r = m_memo.cursorRect(target);
    QTest::mouseClick(m_memo.viewport(), Qt::LeftButton, {}, r.center());
    // The column is read back from the memo, because the side of a character on which the click
    // lands depends on the font.
    EXPECT_EQ(location(), QStringLiteral("Ln: 2 Col: %1").arg(m_memo.textCursor().positionInBlock()));
    EXPECT_TRUE(location().startsWith("Ln: 2"));
}

TEST_F(MemoBarTest, PanelsAreSizedForTheirLongestText) {
    const QFontMetrics fm = m_bar.fontMetrics();
    EXPECT_GE(m_bar.InsertStatePanel()->width(), fm.horizontalAdvance("  OVERWRITE  "));
    EXPECT_GE(m_bar.LocationPanel()->width(), fm.horizontalAdvance("Ln: 1000 Col: 1000"));
    EXPECT_EQ(m_bar.LocationPanel()->toolTip(), "Click: GoTO Line ...");
    m_bar.setCaption("Response: -NETMAP");
    EXPECT_EQ(m_bar.caption(), "Response: -NETMAP");
}

}  // namespace
