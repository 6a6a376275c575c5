#pragma once
// A value list editor: a two-column grid of key and value rows under the
// titles "Key" and "Value". Keys are fixed; a value is edited in an editable
// list of choices where its row has a pick list, else in a line edit. Rows
// count from 1 under the title row; a row that does not exist reads empty
// and ignores what is written to it.
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace components {

// The value item's pick list lies under this role.
inline constexpr int kPickListRole = Qt::UserRole + 1;

// The value column's editor.
class PickListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// An empty editor with the two titles, the key column `keyWidth` layout
// pixels wide (components/layout_width.h), the value column filling the
// rest of the editor, and the value column's editor.
QTableWidget* makeValueListEditor(QWidget* parent, int keyWidth);

void appendRow(QTableWidget& editor, const QString& key, const QString& value, const QStringList& pickList = {});
QString rowKey(const QTableWidget& editor, int row);
QString rowValue(const QTableWidget& editor, int row);
void setRowValue(QTableWidget& editor, int row, const QString& value);
QStringList rowPickList(const QTableWidget& editor, int row);

}  // namespace components
