// The console status row's field groups, as plain lines (no terminal).
#include "ovrix_run/status_row.h"

#include "ovrix_run_testing/run_fixture.h"

namespace {

class StatusRow : public ovrix_testing::RunFixture {
protected:
    // A statusRow of 0 or more is needed for output. The maxrec of -1 stands for an unknown count
    // and is printed as unsigned.
    StatusRow() {
        run.conf.statusRow = 23;
        run.tel._AktIdent = 'h';
        run.tel.tableName = "PLST  ";
        run.tel.scaleNumber = 7;
        run.tel.maxrec = -1;
        run.tel.arec = 1234;
        run.tel.frameCount = 3;
        run.tel._Q_Nummer = 25069;
    }
    // The row as the last plain line shows it.
    std::string row() {
        const std::string& text = out.text();
        // The text ends with a line feed, so the row lies between the last two of them, or starts
        // at 0 when there is just one.
        const std::size_t end = text.rfind('\n');
        const std::size_t start = text.rfind('\n', end - 1);
        return text.substr(start == std::string::npos ? 0 : start + 1,
                           end - (start == std::string::npos ? 0 : start + 1));
    }
};

// The column positions are fixed: the scale number sits at 35 to 37 and the Q number at 72 to 76.
// Each letter selects the group to write, and 'C' blanks the row.
TEST_F(StatusRow, FieldGroups) {
    EXPECT_EQ(ovrix::status_field(run, 'P'), 0);
    EXPECT_EQ(row().substr(0, 38), "Ovrix WIN   Vers. 9.62   h PLST   @  7");
    EXPECT_EQ(ovrix::status_field(run, 'I'), 0);
    // An unknown count (-1) overruns its nine columns, as it always did.
    EXPECT_EQ(row().substr(41, 36), "4294967295#B     1234 #W    3 Q25069");
    run.tel._Q_Nummer = 7;
    EXPECT_EQ(ovrix::status_field(run, 'E'), 0);
    EXPECT_EQ(row().substr(72, 5), "    7");
    run.tel.scaleNumber = 42;
    EXPECT_EQ(ovrix::status_field(run, 'Z'), 0);
    EXPECT_EQ(row().substr(35, 3), " 42");
    EXPECT_EQ(ovrix::status_field(run, 'C'), 0);
    EXPECT_EQ(row().find_first_not_of(' '), std::string::npos);
}

// The refusal comes back as a status, and the console stays untouched.
TEST_F(StatusRow, UnknownLetterWritesNothing) {
    EXPECT_EQ(ovrix::status_field(run, 'B'), 25132);
    EXPECT_EQ(out.text(), "");
}

// A run without a status row is no error: the call returns 0, so callers need not check first.
TEST_F(StatusRow, WithoutARowNothingIsWritten) {
    run.conf.statusRow = -1;
    EXPECT_EQ(ovrix::status_field(run, 'I'), 0);
    EXPECT_EQ(out.text(), "");
}

}  // namespace
