// The CSV string grid: loading (columns, fixed row, widths, trimming) and
// its three file formats, on real files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTest>
#include <functional>

#include "components/csv_string_grid.h"
#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"
#include "platform/file.h"
#include "vela_testing/temp_dir.h"

namespace {

using components::TCsvStringGrid;

// Gives each test a fresh folder and a grid still in its initial state.
class CsvGridTest : public ::testing::Test {
protected:
    // A file that cannot be read yields "<missing>", so a comparison fails with a readable text.
    std::string bytesOf(const char* name) { return platform::readFile(m_dir.file(name)).value_or("<missing>"); }

    // Members are constructed in order of declaration, and a widget needs the application to
    // exist, so this stays ahead of m_grid.
    gui_testing::AppFirst m_app;
    vela_testing::TempDir m_dir;
    TCsvStringGrid m_grid;
};

TEST_F(CsvGridTest, StartsWithTheStringGridDefaults) {
    EXPECT_EQ(m_grid.ColCount(), 5);
    EXPECT_EQ(m_grid.RowCount(), 5);
    EXPECT_EQ(m_grid.FixedRows(), 1);
    EXPECT_EQ(m_grid.CsvDeLim(), QChar(u';'));
    EXPECT_FALSE(m_grid.CsvTrimZero());
    EXPECT_EQ(m_grid.SQLOutMode(), 0);
    EXPECT_EQ(m_grid.Version(), "CSVGrid V100R000 2013.04.22");
}

TEST_F(CsvGridTest, LinesBecomeRowsUnderAFixedHeaderRow) {
    ASSERT_EQ(m_grid.LoadFromStringList({"Ken;Name", "1;Apple", "2;Pear"}), 0);
    EXPECT_EQ(m_grid.ColCount(), 2);
    EXPECT_EQ(m_grid.RowCount(), 3);
    EXPECT_EQ(m_grid.FixedRows(), 1);
    // Each column as wide as the length of its longest text makes it.
    EXPECT_EQ(m_grid.ColArr(), (std::vector<int>{3, 5}));
    // "Ken" is the longest text of column 0 with 3 characters, "Apple" that of column 1 with 5.
    EXPECT_EQ(m_grid.ColWidths(0), m_grid.columnWidthFor(3));
    EXPECT_EQ(m_grid.ColWidths(1), m_grid.columnWidthFor(5));
    EXPECT_LT(m_grid.ColWidths(0), m_grid.ColWidths(1));
    EXPECT_EQ(m_grid.Cells(1, 0), "Name");
    EXPECT_EQ(m_grid.Cells(1, 2), "Pear");
    // The header row stays in view: it is the table's column header.
    EXPECT_EQ(m_grid.horizontalHeaderItem(1)->text(), "Name");
    // RowCount counts the header line as a row, the table's own rowCount does not: 3 lines are 1
    // header and 2 table rows.
    EXPECT_EQ(m_grid.rowCount(), 2);
}

// A single line is data and not a header, so its cells are still found in row 0.
TEST_F(CsvGridTest, OneLineHasNoFixedRow) {
    ASSERT_EQ(m_grid.LoadFromStringList({"1;2;3"}), 0);
    EXPECT_EQ(m_grid.RowCount(), 1);
    EXPECT_EQ(m_grid.FixedRows(), 0);
    EXPECT_EQ(m_grid.Cells(2, 0), "3");
}

// The first line alone sets the column count. Shorter lines leave the remaining cells empty, and
// longer ones lose their surplus fields.
TEST_F(CsvGridTest, EmptyFieldsAndFieldsBeyondTheFirstLine) {
    ASSERT_EQ(m_grid.LoadFromStringList({"a;b;c", ";;", "1;2;3;4;5", "x"}), 0);
    EXPECT_EQ(m_grid.ColCount(), 3);
    EXPECT_EQ(m_grid.Cells(0, 1), "");
    EXPECT_EQ(m_grid.Cells(2, 2), "3");  // 4 and 5 have no column
    EXPECT_EQ(m_grid.Cells(0, 3), "x");
    EXPECT_EQ(m_grid.Cells(1, 3), "");
    EXPECT_EQ(m_grid.ColArr(), (std::vector<int>{1, 1, 1}));
}

// The grid is filled first, so that the empty list has to clear old columns, rows and text and not
// just report -1.
TEST_F(CsvGridTest, AnEmptyListLeavesOneEmptyCell) {
    ASSERT_EQ(m_grid.LoadFromStringList({"Ken;Name", "1;Apple"}), 0);
    EXPECT_EQ(m_grid.LoadFromStringList({}), -1);
    EXPECT_EQ(m_grid.ColCount(), 1);
    EXPECT_EQ(m_grid.RowCount(), 1);
    EXPECT_EQ(m_grid.Cells(0, 0), "");
}

// The lists the manager shows: every caption and every value fits its
// column, in the window's font and in a larger one.
TEST(CsvGridWidths, EveryCaptionAndValueShowsWhole) {
    gui_testing::app();
    const QStringList articles = {"Ken;Abt;Ger;Plu;Ean;Bezeichnung;VK1;VK2;MwSt1;MwSt2;EK",
                                  "207;1;0;1;\"0000002000001\";\"Artikel 1\";101;0;1;0;51",
                                  "207;2;0;4;\"0000002000004\";\"K\u00e4se\";104;0;1;0;54"};
    const QStringList netmap = {"State;Device;NodeID;DepCnt;DepNo;NetMode;FCG;DevG;DevType;ProgNo",
                                "2;1;1;2;[1,2];0;0;1;[USER];000001-D", "2;3;3;1;[2];0;0;1;[USER];000001-D"};
    // Two sizes of the font show that the widths follow it and are not fixed pixel counts.
    for (const QFont& font : {QFont("Tahoma", 8), QFont("Tahoma", 14)}) {
        for (const QStringList& lines : {articles, netmap}) {
            TCsvStringGrid grid;
            grid.setFont(font);
            ASSERT_EQ(grid.LoadFromStringList(lines), 0);
            grid.show();
            const QHeaderView& header = *grid.horizontalHeader();
            for (int col = 0; col < grid.ColCount(); ++col) {
                const QString caption = grid.Cells(col, 0);
                EXPECT_GE(gui_testing::captionRoom(header, col), gui_testing::textWidth(header, caption))
                    << caption.toStdString() << " at " << font.pointSize() << " pt";
                // Row 0 is the caption, measured above against the header's font and room; values
                // are measured against the cells.
                for (int row = 1; row < grid.RowCount(); ++row) {
                    const QString text = grid.Cells(col, row);
                    EXPECT_GE(gui_testing::cellTextRoom(grid, col), gui_testing::textWidth(grid, text))
                        << text.toStdString() << " at " << font.pointSize() << " pt";
                }
            }
        }
    }
}

// The longest text of column 1 has length 0, and that gives width 0 rather than a minimum width.
TEST_F(CsvGridTest, AColumnWithoutTextIsOutOfSight) {
    ASSERT_EQ(m_grid.LoadFromStringList({"a;;c", "1;;3"}), 0);
    EXPECT_EQ(m_grid.ColWidths(1), 0);
    EXPECT_GT(m_grid.ColWidths(2), 0);
}

// Leading characters go while they sort no higher than '0', which takes in space, plus and minus
// as well as zeros. " +1.50" loses its space and plus and stops at 1, "A00" stops at once, and
// zeros at the end stay. Where nothing would be left, as with "000" or "", the result is "0".
TEST(CsvGridTrimZeros, LeadingCharactersUpToZeroGo) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"0012", "12"}, Case{"000", "0"}, Case{"-5", "5"}, Case{"007", "7"}, Case{"0", "0"},
                          Case{"", "0"}, Case{" +1.50", "1.50"}, Case{"A00", "A00"}, Case{"10", "10"}}) {
        EXPECT_EQ(TCsvStringGrid::TrimZeros(c.in), c.out) << c.in;
    }
}

TEST_F(CsvGridTest, TrimmingWhileLoadingSizesTheTrimmedText) {
    m_grid.setCsvTrimZero(true);
    ASSERT_EQ(m_grid.LoadFromStringList({"Nr;Wert", "007;0"}), 0);
    EXPECT_EQ(m_grid.Cells(0, 1), "7");
    EXPECT_EQ(m_grid.Cells(1, 1), "0");
    EXPECT_EQ(m_grid.Cells(0, 0), "Nr");
    // The longest text of this column is its caption "Wert" with 4 characters; the value "0" has
    // only one.
    EXPECT_EQ(m_grid.ColWidths(1), m_grid.columnWidthFor(4));
}

// With a comma set, the semicolon is ordinary text, so "a,b;c" has two fields and not three.
TEST_F(CsvGridTest, OtherDelimiter) {
    m_grid.setCsvDeLim(u',');
    ASSERT_EQ(m_grid.LoadFromStringList({"a,b;c", "1,2"}), 0);
    EXPECT_EQ(m_grid.ColCount(), 2);
    EXPECT_EQ(m_grid.Cells(1, 0), "b;c");
}

TEST_F(CsvGridTest, CsvFileInTheAnsiCodePageWithEitherLineEnd) {
    // The bytes E4 and 80 are the a umlaut and the euro sign in Windows-1252; neither would be
    // valid UTF-8 here. The second line ends in a bare line feed, the others in CR LF.
    ASSERT_TRUE(platform::writeFile(m_dir.file("in.csv"), "Abt;Bez\r\n1;K\xE4se\n2;\x80uro\r\n"));
    ASSERT_EQ(m_grid.LoadFromCsv(m_dir.file("in.csv")), 0);
    EXPECT_EQ(m_grid.RowCount(), 3);
    EXPECT_EQ(m_grid.Cells(1, 1), QString::fromUtf8("K\u00e4se"));
    EXPECT_EQ(m_grid.Cells(1, 2), QString::fromUtf8("\u20acuro"));
}

// Whatever the grid held, a missing file leaves one empty cell, no header.
TEST_F(CsvGridTest, MissingCsvFileResetsTheGrid) {
    ASSERT_TRUE(platform::writeFile(m_dir.file("old.csv"), "Ken;Name\r\n1;Apple\r\n2;Pear\r\n"));
    // Each entry brings a new grid into a different state, with or without a header row, from
    // which the failed load must reach the same result.
    const std::vector<std::pair<const char*, std::function<void(TCsvStringGrid&)>>> before = {
        {"a list with a header row",
         [](TCsvStringGrid& g) {
             g.LoadFromStringList({"a;b", "1;2"});
         }},
        {"a file", [this](TCsvStringGrid& g) { g.LoadFromCsv(m_dir.file("old.csv")); }},
        {"one line", [](TCsvStringGrid& g) { g.LoadFromStringList({"x;y;z"}); }},
        {"the grid's defaults and a typed cell", [](TCsvStringGrid& g) { g.setCells(2, 3, "typed"); }},
    };
    for (const auto& [name, fill] : before) {
        TCsvStringGrid grid;
        fill(grid);
        // isVisible is false for any child of a window that is not shown, so without this the
        // header check below would pass for nothing.
        grid.show();
        EXPECT_EQ(grid.LoadFromCsv(m_dir.file("none.csv")), -1) << name;
        EXPECT_EQ(grid.ColCount(), 1) << name;
        EXPECT_EQ(grid.RowCount(), 1) << name;
        EXPECT_EQ(grid.FixedRows(), 0) << name;
        EXPECT_EQ(grid.Cells(0, 0), "") << name;
        EXPECT_TRUE(grid.ColArr().empty()) << name;
        EXPECT_FALSE(grid.horizontalHeader()->isVisible()) << name;
    }
}

// An empty cell is dropped together with its delimiter: "1;;3" becomes "1;3", and a row of empty
// cells becomes an empty line. The format therefore does not keep columns: loading "1;3" again
// puts the 3 into the second column.
TEST_F(CsvGridTest, SaveToCsvLeavesEmptyCellsOut) {
    ASSERT_EQ(m_grid.LoadFromStringList({"Ken;Name;Preis", "1;;3", ";;", QString::fromUtf8("2;K\u00e4se;4")}), 0);
    m_grid.SaveToCsv(m_dir.file("out.csv"));
    EXPECT_EQ(bytesOf("out.csv"), "Ken;Name;Preis\r\n1;3\r\n\r\n2;K\xE4se;4\r\n");
}

// The file starts with the column and row counts, followed by one line of column, row and text for
// each filled cell, row by row. Empty cells have no line, as the 9;;;x row shows.
TEST_F(CsvGridTest, CellListRoundTrip) {
    ASSERT_EQ(m_grid.LoadFromStringList({"a;b;c;d", "1;2;3;4", "5;6;7;8", "9;;;x"}), 0);
    // A comma in the text needs no quoting, since the text is all that follows the second comma.
    m_grid.setCells(2, 3, "a,b");
    m_grid.SaveToFile(m_dir.file("cells.txt"));
    const std::string bytes = bytesOf("cells.txt");
    EXPECT_EQ(bytes.substr(0, 15), "4,4\r\n0,0,a\r\n1,0");
    EXPECT_NE(bytes.find("\r\n2,3,a,b\r\n3,3,x\r\n"), std::string::npos) << bytes;

    // The copy starts as a single cell without a fixed row, so its 4 by 4 size can only come from
    // the file.
    TCsvStringGrid copy;
    copy.setFixedRows(0);
    copy.setColCount(1);
    copy.setRowCount(1);
    copy.LoadFromFile(m_dir.file("cells.txt"));
    ASSERT_EQ(copy.ColCount(), 4);
    ASSERT_EQ(copy.RowCount(), 4);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) EXPECT_EQ(copy.Cells(col, row), m_grid.Cells(col, row)) << col << "," << row;
}

TEST_F(CsvGridTest, CellListErrors) {
    try {
        m_grid.LoadFromFile(m_dir.file("none.txt"));
        // Reached only if the load does not throw. The explicit try is there because EXPECT_THROW
        // alone would not check the message.
        FAIL();
    } catch (const components::EFileNotFound& e) {
        EXPECT_EQ(std::string(e.what()), "File " + m_dir.file("none.txt") + " not found");
    }
    // A bad line stops the read; what came before it stays.
    ASSERT_TRUE(platform::writeFile(m_dir.file("bad.txt"), "2,2\r\n0,0,kept\r\n\r\n1,1,lost\r\n"));
    m_grid.setCells(1, 0, "old");
    EXPECT_THROW(m_grid.LoadFromFile(m_dir.file("bad.txt")), components::EConvertError);
    EXPECT_EQ(m_grid.Cells(0, 0), "kept");
    // Loading does not clear cells the file does not mention, so the old text survives.
    EXPECT_EQ(m_grid.Cells(1, 0), "old");
    EXPECT_EQ(m_grid.Cells(1, 1), "");
}

// Names stand in double quotes and values in single quotes, and a quote of the same kind inside is
// doubled. The text set in row 2 thus stays inside one literal instead of ending it. Empty cells
// are left out, so the last row gives VALUES().
TEST_F(CsvGridTest, SqlFileQuotesEveryNameAndValue) {
    ASSERT_EQ(m_grid.LoadFromStringList({"Ken;Na\"me", "1;Apple", "2;", ";"}), 0);
    m_grid.setCells(1, 2, "x'); DROP TABLE Content; --");
    m_grid.SaveToSQLFile(m_dir.file("out.sql"));
    EXPECT_EQ(bytesOf("out.sql"),
              "INSERT INTO Content(\"Ken\",\"Na\"\"me\")\r\n"
              "VALUES('1', 'Apple')\r\n"
              "VALUES('2', 'x''); DROP TABLE Content; --')\r\n"
              "VALUES()\r\n");
}

TEST_F(CsvGridTest, SaveErrorsAreThrown) {
    ASSERT_EQ(m_grid.LoadFromStringList({"a"}), 0);
    // The parent folders do not exist, so none of the three writers can create its file.
    const std::string path = m_dir.file("no/such/folder.csv");
    EXPECT_THROW(m_grid.SaveToCsv(path), components::EInOutError);
    EXPECT_THROW(m_grid.SaveToFile(path), components::EInOutError);
    EXPECT_THROW(m_grid.SaveToSQLFile(path), components::EInOutError);
}

TEST_F(CsvGridTest, TheInPlaceEditorTakesTheEditorColours) {
    ASSERT_EQ(m_grid.LoadFromStringList({"a;b", "1;2"}), 0);
    m_grid.setEditorColor(Qt::yellow);
    m_grid.show();
    // Table row 0 is grid row 1, as the first line became the header; this opens the cell holding
    // "2".
    m_grid.editItem(m_grid.item(0, 1));
    components::TExtInplaceEdit* editor = m_grid.openEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(Qt::yellow));
    // Both colours reach an editor that is already open.
    m_grid.setEditorFontColor(Qt::red);
    EXPECT_EQ(editor->palette().color(QPalette::Text), QColor(Qt::red));
    // Checked again, because setting the font colour must not reset the background set earlier.
    EXPECT_EQ(editor->palette().color(QPalette::Base), QColor(Qt::yellow));
}

}  // namespace
