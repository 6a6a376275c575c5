/*
 * Keeps a table of texts whose row 0 can sit in the view's header, and moves it in and out of
 * files. Cell access goes through cellItem, which maps a grid row to the header or a view row, so
 * loads and saves number rows alike with or without a fixed row. A CSV load resets the grid, sizes
 * it by the first line, fills it while m_colArr collects text lengths, then sets header and
 * widths. Savers build a list of lines for writeLines, which throws on failure.
 */
#include "components/csv_string_grid.h"

#include <QHeaderView>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>

#include "components/ansi_qstring.h"
#include "components/layout_width.h"
#include "components/text_lines.h"
#include "platform/file.h"

namespace components {

// Makes the grid's in-place editors and keeps the one that is open, so that
// a colour set while it is open reaches it.
class CsvGridEditorDelegate : public QStyledItemDelegate {
public:
    explicit CsvGridEditorDelegate(TCsvStringGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}
    // Only creation is overridden: the base class already moves the cell's text in and out of a
    // line edit. m_editor is a QPointer, so it turns null by itself when the editor is deleted.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* editor = new TExtInplaceEdit(parent);
        editor->setFrame(false);
        m_grid->ApplyEditorColors(editor);
        m_grid->m_editor = editor;
        return editor;
    }

private:
    TCsvStringGrid* m_grid;
};

namespace {

// Layout pixels per character of a column's longest text.
constexpr int kPixelsPerChar = 7;

// SQL names and values of the SQL file pass here and nowhere else: a cell
// text is always one quoted literal (the quote character doubled inside),
// so no text can end its literal and add statements to the file.
QString sqlQuoted(const QString& text, QChar quote) {
    QString out(quote);
    for (QChar c : text) {
        out += c;
        // With the quote ', the text it's comes out as 'it''s'.
        if (c == quote) out += c;
    }
    out += quote;
    return out;
}

// The lines of a text file as a string list reads them.
QStringList fileLines(const std::string& bytes) {
    QStringList lines;
    for (const std::string& line : textLines(bytes)) lines << fromAnsi(line);
    return lines;
}

// A decimal number of the cell-list file, as the run time's conversion
// takes it: optional blanks and sign, then digits, nothing behind.
int cellListNumber(const QString& text) {
    bool ok = false;
    // " 12 " gives 12 and "-3" gives -3, while "", "12x" and a number too large for an int throw.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) throw EConvertError("'" + toAnsi(text) + "' is not a valid integer value");
    return value;
}

}  // namespace

void TExtInplaceEdit::setColors(const QColor& background, const QColor& text) {
    QPalette p = palette();
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, text);
    setPalette(p);
}

TCsvStringGrid::TCsvStringGrid(QWidget* owner) : QTableWidget(owner) {
    verticalHeader()->hide();
    setWordWrap(false);  // a cell shows one line, cut at the column's edge
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    // A column is exactly as wide as its texts make it, down to nothing.
    horizontalHeader()->setMinimumSectionSize(0);
    m_editorColor = palette().color(QPalette::Base);
    m_editorFontColor = palette().color(QPalette::Text);
    setItemDelegate(new CsvGridEditorDelegate(this));
    // The five rows are made while m_fixedRows is still 0; setFixedRows then moves one into the
    // header, and RowCount() still answers 5.
    setColCount(5);
    setRowCount(5);
    setFixedRows(1);
    setDefaultColWidth(64);
}

void TCsvStringGrid::setColCount(int count) {
    const int old = columnCount();
    setColumnCount(std::max(count, 0));
    for (int c = old; c < count; ++c) setColumnWidth(c, m_defaultColWidth);
}

// A count of 5 with a fixed row gives 4 view rows; a count of 0 leaves the fixed row standing.
void TCsvStringGrid::setRowCount(int count) { QTableWidget::setRowCount(std::max(count - m_fixedRows, 0)); }

// Items change hands by take and set, so Cells(col, 0) reads the same text before and after. A
// grid without rows gains one when the fixed row is switched on.
void TCsvStringGrid::setFixedRows(int count) {
    const int wanted = count > 0 ? 1 : 0;
    if (wanted == m_fixedRows) return;
    const int cols = columnCount();
    if (wanted == 1) {
        // Row 0 moves into the header, which does not scroll.
        if (rowCount() == 0) QTableWidget::setRowCount(1);
        for (int c = 0; c < cols; ++c) {
            QTableWidgetItem* it = takeItem(0, c);
            // Without an item of its own the header would show the column's number.
            setHorizontalHeaderItem(c, it ? it : new QTableWidgetItem());
        }
        removeRow(0);
    } else {
        insertRow(0);
        for (int c = 0; c < cols; ++c) {
            if (QTableWidgetItem* it = takeHorizontalHeaderItem(c)) setItem(0, c, it);
        }
    }
    m_fixedRows = wanted;
    horizontalHeader()->setVisible(m_fixedRows > 0);
}

// Answers null outside the grid, and for a cell without an item unless `create` is set, so reads
// leave no items behind. With a fixed row, grid row 3 is view row 2.
QTableWidgetItem* TCsvStringGrid::cellItem(int col, int row, bool create) {
    if (col < 0 || col >= columnCount() || row < 0 || row >= RowCount()) return nullptr;
    if (row < m_fixedRows) {
        QTableWidgetItem* it = horizontalHeaderItem(col);
        if (!it && create) {
            it = new QTableWidgetItem();
            setHorizontalHeaderItem(col, it);
        }
        return it;
    }
    QTableWidgetItem* it = item(row - m_fixedRows, col);
    if (!it && create) {
        it = new QTableWidgetItem();
        setItem(row - m_fixedRows, col, it);
    }
    return it;
}

QString TCsvStringGrid::Cells(int col, int row) const {
    auto* self = const_cast<TCsvStringGrid*>(this);
    const QTableWidgetItem* it = self->cellItem(col, row, false);
    return it ? it->text() : QString();
}

void TCsvStringGrid::setCells(int col, int row, const QString& text) {
    // An empty text clears an existing item but makes no new one.
    if (QTableWidgetItem* it = cellItem(col, row, !text.isEmpty())) it->setText(text);
}

void TCsvStringGrid::setDefaultColWidth(int width) {
    m_defaultColWidth = width;
    horizontalHeader()->setDefaultSectionSize(width);
    for (int c = 0; c < columnCount(); ++c) setColumnWidth(c, width);
}

void TCsvStringGrid::setEditorColor(const QColor& color) {
    m_editorColor = color;
    if (m_editor) ApplyEditorColors(m_editor);
}

void TCsvStringGrid::setEditorFontColor(const QColor& color) {
    m_editorFontColor = color;
    if (m_editor) ApplyEditorColors(m_editor);
}

void TCsvStringGrid::ApplyEditorColors(QWidget* editor) const {
    if (auto* edit = qobject_cast<TExtInplaceEdit*>(editor)) edit->setColors(m_editorColor, m_editorFontColor);
}

// Blanks, signs, commas and points go too, as their codes lie below "0": "007" gives "7" and
// "-0.50" gives "50". An empty field becomes "0".
QString TCsvStringGrid::TrimZeros(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].unicode() <= u'0') ++i;
    return i == text.size() ? QStringLiteral("0") : text.mid(i);
}

int TCsvStringGrid::CountColumns(const QString& line) const { return static_cast<int>(line.count(m_csvDeLim)) + 1; }

// A line with n delimiters gives n + 1 fields, as CountColumns counts them: "a;;c" has three, the
// middle one empty. Cells past a short line's end are not touched.
void TCsvStringGrid::FillRow(int row, const QString& line) {
    int col = 0;
    QString field;
    auto finish = [&] {
        // Fields beyond the first line's columns have no column to go to.
        if (col < ColCount()) {
            const QString text = m_csvZero ? TrimZeros(field) : field;
            setCells(col, row, text);
            // The length is taken after trimming, as the cell shows it. The bound matters when
            // FillRow is called outside a load, where m_colArr may have fewer entries than the
            // grid has columns.
            if (col < static_cast<int>(m_colArr.size()))
                m_colArr[col] = std::max(m_colArr[col], static_cast<int>(text.size()));
        }
        field.clear();
        ++col;
    };
    for (QChar c : line) {
        if (c == m_csvDeLim) {
            finish();
        } else {
            field += c;
        }
    }
    finish();  // the delimiter the line is closed with
}

void TCsvStringGrid::resetForLoad() {
    // Goes first because clearContents leaves header items alone: the header's texts return to row
    // 0 and are cleared with the rest.
    setFixedRows(0);
    clearContents();
    setColCount(1);
    setRowCount(1);
    setDefaultColWidth(10);
    m_colArr.clear();
}

int TCsvStringGrid::columnWidthFor(int chars) const {
    // A column without text stays out of sight.
    if (chars <= 0) return 0;
    // The view keeps a margin on both sides of a cell's or a caption's text.
    const QStyle* s = style();
    const int margin = std::max(s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1,
                                s->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()));
    // Ten characters ask for 70 layout pixels, scaled to the grid's font; a margin of 4 then adds
    // 8.
    return layoutWidth(*this, kPixelsPerChar * chars) + 2 * margin;
}

void TCsvStringGrid::applyColumnWidths() {
    for (int c = 0; c < ColCount() && c < static_cast<int>(m_colArr.size()); ++c)
        setColumnWidth(c, columnWidthFor(m_colArr[c]));
}

int TCsvStringGrid::LoadFromStringList(const QStringList& lines) {
    resetForLoad();
    if (lines.isEmpty()) return -1;
    const int cols = CountColumns(lines.first());
    setColCount(cols);
    setRowCount(static_cast<int>(lines.size()));
    // Must precede FillRow, which records lengths only for columns that have an entry here.
    m_colArr.assign(static_cast<std::size_t>(cols), 0);
    setUpdatesEnabled(false);
    for (int row = 0; row < lines.size(); ++row) FillRow(row, lines[row]);
    if (lines.size() > 1) setFixedRows(1);
    applyColumnWidths();
    setUpdatesEnabled(true);
    return 0;
}

int TCsvStringGrid::LoadFromCsv(const std::string& fileName) {
    // Resets before reading, so that a missing file also leaves the one empty cell.
    resetForLoad();
    const auto bytes = platform::readFile(fileName);
    if (!bytes) return -1;
    return LoadFromStringList(fileLines(*bytes));
}

void TCsvStringGrid::writeLines(const std::string& fileName, const QStringList& lines) {
    std::vector<std::string> ansiLines;
    ansiLines.reserve(static_cast<std::size_t>(lines.size()));
    for (const QString& line : lines) ansiLines.push_back(toAnsi(line));
    if (const platform::WriteStatus status = writeTextLines(fileName, ansiLines); !status)
        throw EInOutError("Cannot write " + fileName + ": " + platform::errorText(status.error));
}

void TCsvStringGrid::SaveToCsv(const std::string& fileName) {
    QStringList lines;
    for (int row = 0; row < RowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col < ColCount(); ++col) {
            const QString text = Cells(col, row);
            // Empty cells leave no delimiter behind: "a", "" and "c" are saved as "a;c".
            if (!text.isEmpty()) cells << text;
        }
        lines << cells.join(m_csvDeLim);
    }
    writeLines(fileName, lines);
}

void TCsvStringGrid::SaveToFile(const std::string& fileName) {
    QStringList lines;
    lines << QStringLiteral("%1,%2").arg(ColCount()).arg(RowCount());
    for (int row = 0; row < RowCount(); ++row) {
        for (int col = 0; col < ColCount(); ++col) {
            const QString text = Cells(col, row);
            // The text is appended after arg(), so a "%1" inside it is not taken for a place to
            // fill.
            if (!text.isEmpty()) lines << QStringLiteral("%1,%2,").arg(col).arg(row) + text;
        }
    }
    writeLines(fileName, lines);
}

// Does not reset the grid: cells the file does not list keep their text if the new size still
// holds them, and the fixed row stays and counts among the file's rows.
void TCsvStringGrid::LoadFromFile(const std::string& fileName) {
    const auto bytes = platform::readFile(fileName);
    if (!bytes) throw EFileNotFound("File " + fileName + " not found");
    const QStringList lines = fileLines(*bytes);
    if (lines.isEmpty()) return;
    const QString& size = lines.first();
    if (!size.isEmpty()) {
        const qsizetype comma = size.indexOf(u',');
        // "3,2" sets 3 columns, then 2 rows. Without a comma the number is an empty string and
        // cellListNumber throws; with "3,x" the columns are already changed when it throws.
        setColCount(cellListNumber(size.left(std::max<qsizetype>(comma, 0))));
        setRowCount(cellListNumber(comma < 0 ? QString() : size.mid(comma + 1)));
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype first = line.indexOf(u',');
        const int col = cellListNumber(line.left(std::max<qsizetype>(first, 0)));
        const qsizetype second = first < 0 ? -1 : line.indexOf(u',', first + 1);
        const int row = cellListNumber(second < 0 ? QString() : line.mid(first + 1, second - first - 1));
        // For "1,0,a,b" the commas used are at 1 and 3, so column 1, row 0 gets "a,b". A line with
        // fewer than two commas has thrown above, and a position outside the grid is ignored.
        setCells(col, row, line.mid(second + 1));
    }
}

void TCsvStringGrid::SaveToSQLFile(const std::string& fileName) {
    QStringList lines;
    QStringList names;
    // Row 0 gives the names whether or not it is fixed.
    for (int col = 0; col < ColCount(); ++col) names << sqlQuoted(Cells(col, 0), u'"');
    lines << "INSERT INTO Content(" + names.join(u',') + ")";
    for (int row = 1; row < RowCount(); ++row) {
        QStringList values;
        for (int col = 0; col < ColCount(); ++col) {
            const QString text = Cells(col, row);
            if (!text.isEmpty()) values << sqlQuoted(text, u'\'');
        }
        lines << "VALUES(" + values.join(QStringLiteral(", ")) + ")";
    }
    writeLines(fileName, lines);
}

}  // namespace components
