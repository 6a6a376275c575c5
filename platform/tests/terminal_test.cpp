// The escape sequences of the console's status row, title and cursor.
#include "platform/terminal.h"

#include <gtest/gtest.h>

namespace {

TEST(Terminal, SequencesCountRowsAndColumnsFromZero) {
    EXPECT_EQ(platform::ansiCursorTo(0, 0), "\x1b[1;1H");
    // The call takes the column first and the sequence the row first, both raised by one: column
    // 25, row 23 becomes "24;26".
    EXPECT_EQ(platform::ansiCursorTo(25, 23), "\x1b[24;26H");
    EXPECT_EQ(platform::ansiClearScreen(), "\x1b[2J\x1b[H");
    EXPECT_EQ(platform::ansiCursorVisible(false), "\x1b[?25l");
    EXPECT_EQ(platform::ansiCursorVisible(true), "\x1b[?25h");
    EXPECT_EQ(platform::ansiPushTitle(), "\x1b[22;0t");
    EXPECT_EQ(platform::ansiPopTitle(), "\x1b[23;0t");
}

TEST(Terminal, TitleCannotEndItsSequenceEarly) {
    EXPECT_EQ(platform::ansiSetTitle("Ovrix WIN (ENG) /cmdH"), "\x1b]0;Ovrix WIN (ENG) /cmdH\x07");
    // The literal is split because a hex escape takes every hex digit after it: \x07b would be one
    // character. Both control characters must come out as blanks.
    EXPECT_EQ(platform::ansiSetTitle("a\x07"
                                     "b\x1b"),
              "\x1b]0;a b \x07");
}

}  // namespace
