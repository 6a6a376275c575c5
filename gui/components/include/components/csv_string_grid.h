#pragma once
// TCsvStringGrid: a string grid that fills itself from CSV lines, sizes its
// columns to their longest text, can trim leading zeros, and saves its
// cells as a cell list, as CSV and as SQL text.
//
// The grid keeps the string grid's model of rows and columns: RowCount
// counts the fixed (header) row, which stays in view while the other rows
// scroll; Cells(col, row) reaches every cell, the fixed row included. The
// fixed row is drawn as the table's column header.
//
// Files are code page 1252 text with CR LF line ends; a line break inside a
// file is read as CR LF or LF.
#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <QTableWidget>
#include <stdexcept>
#include <string>
#include <vector>

namespace components {

// A cell-list file that cannot be opened: "File <name> not found".
class EFileNotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A cell-list line whose column or row is not a decimal number.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A save that could not write its file: "Cannot write <name>: <reason>".
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The grid's in-place editor: a line edit in the grid's editor colours.
class TExtInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TExtInplaceEdit(QWidget* parent) : QLineEdit(parent) {}
    void setColors(const QColor& background, const QColor& text);
};

class TCsvStringGrid : public QTableWidget {
    Q_OBJECT
public:
    static constexpr const char* kVersion = "CSVGrid V100R000 2013.04.22";

    // The string grid's defaults (5 by 5 cells, one fixed row, columns 64
    // pixels wide), then the grid's own: delimiter ";", no zero trimming.
    explicit TCsvStringGrid(QWidget* owner = nullptr);

    // The string grid's model. The fixed row is 0 or 1 row.
    int ColCount() const { return columnCount(); }
    void setColCount(int count);
    int RowCount() const { return rowCount() + m_fixedRows; }
    void setRowCount(int count);
    int FixedRows() const { return m_fixedRows; }
    void setFixedRows(int count);
    QString Cells(int col, int row) const;
    void setCells(int col, int row, const QString& text);
    int ColWidths(int col) const { return columnWidth(col); }
    int DefaultColWidth() const { return m_defaultColWidth; }
    void setDefaultColWidth(int width);

    // Published properties.
    QChar CsvDeLim() const { return m_csvDeLim; }
    void setCsvDeLim(QChar delimiter) { m_csvDeLim = delimiter; }
    bool CsvTrimZero() const { return m_csvZero; }
    void setCsvTrimZero(bool on) { m_csvZero = on; }
    // Kept for the grid's users; no operation of the grid reads it.
    int SQLOutMode() const { return m_sqlMode; }
    void setSQLOutMode(int mode) { m_sqlMode = mode; }
    QColor EditorColor() const { return m_editorColor; }
    void setEditorColor(const QColor& color);
    QColor EditorFontColor() const { return m_editorFontColor; }
    void setEditorFontColor(const QColor& color);
    QString Version() const { return QString::fromLatin1(kVersion); }
    // Per column the length of its longest text, filled while loading.
    const std::vector<int>& ColArr() const { return m_colArr; }
    // The width loading gives a column whose longest text has `chars`
    // characters: 7 layout pixels a character (components/layout_width.h)
    // and the view's margins beside the text; 0 for no text.
    int columnWidthFor(int chars) const;

    // Loads CSV lines: 0, or -1 for an empty list (the grid is then one
    // empty cell).
    int LoadFromStringList(const QStringList& lines);
    // Loads a CSV file: 0, or -1 when the file does not exist (or holds no
    // line); the grid is reset in every case.
    int LoadFromCsv(const std::string& fileName);
    // Each row as one line of its non-empty cells joined by the delimiter.
    // Throws EInOutError when the file cannot be written.
    void SaveToCsv(const std::string& fileName);
    // The cell list: "cols,rows", then "col,row,text" per non-empty cell.
    void SaveToFile(const std::string& fileName);
    // Reads a cell list; throws EFileNotFound or EConvertError (the cells
    // read before a bad line stay).
    void LoadFromFile(const std::string& fileName);
    // "INSERT INTO Content(" with row 0's texts, then "VALUES(" per row.
    void SaveToSQLFile(const std::string& fileName);

    // Leading characters up to "0" (code 48) removed; "0" when none is left.
    static QString TrimZeros(const QString& text);
    int CountColumns(const QString& line) const;
    void FillRow(int row, const QString& line);
    void ApplyEditorColors(QWidget* editor) const;

    // The editor open on a cell, if any.
    TExtInplaceEdit* openEditor() const { return m_editor; }

private:
    friend class CsvGridEditorDelegate;
    QTableWidgetItem* cellItem(int col, int row, bool create);
    void resetForLoad();
    void applyColumnWidths();
    void writeLines(const std::string& fileName, const QStringList& lines);

    QChar m_csvDeLim = QLatin1Char(';');
    std::vector<int> m_colArr;
    bool m_csvZero = false;
    QColor m_editorColor;
    QColor m_editorFontColor;
    int m_sqlMode = 0;
    int m_fixedRows = 0;
    int m_defaultColWidth = 64;
    QPointer<TExtInplaceEdit> m_editor;
};

}  // namespace components
