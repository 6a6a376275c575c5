/*
 * Builds a two-column table of keys and values and gives access to its rows. makeValueListEditor
 * sets up the columns and the delegate, appendRow adds a read-only key with an editable value, and
 * the row functions reach them by a row number from 1. A pick list stored on a value item under
 * kPickListRole makes the delegate open an editable combo box there instead of the standard
 * editor.
 */
#include "components/value_list_editor.h"

#include <QComboBox>
#include <QHeaderView>

#include "components/layout_width.h"

namespace components {

QWidget* PickListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const QStringList picks = index.data(kPickListRole).toStringList();
    if (picks.isEmpty()) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    box->addItems(picks);
    return box;
}

void PickListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // Sets the text and not an index, so a stored value that is not among the picks still
        // shows.
        box->setEditText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void PickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        model->setData(index, box->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

QTableWidget* makeValueListEditor(QWidget* parent, int keyWidth) {
    auto* editor = new QTableWidget(0, 2, parent);
    editor->setHorizontalHeaderLabels({"Key", "Value"});
    editor->verticalHeader()->hide();
    editor->setColumnWidth(0, layoutWidth(*editor, keyWidth));
    // Wider than the rest, the value column would push a scroll bar into a
    // window of fixed size.
    editor->horizontalHeader()->setStretchLastSection(true);
    // A view does not own its delegates, so the table is made the parent and deletes it.
    editor->setItemDelegateForColumn(1, new PickListDelegate(editor));
    return editor;
}

void appendRow(QTableWidget& editor, const QString& key, const QString& value, const QStringList& pickList) {
    const int at = editor.rowCount();
    editor.insertRow(at);
    auto* keyItem = new QTableWidgetItem(key);
    keyItem->setFlags(keyItem->flags() & ~Qt::ItemIsEditable);
    editor.setItem(at, 0, keyItem);
    auto* valueItem = new QTableWidgetItem(value);
    // Without the role createEditor reads an empty list and falls back to the standard editor.
    if (!pickList.isEmpty()) valueItem->setData(kPickListRole, pickList);
    editor.setItem(at, 1, valueItem);
}

// Row 1 is table row 0. A row outside the table has no item and gives an empty string.
QString rowKey(const QTableWidget& editor, int row) {
    const QTableWidgetItem* it = editor.item(row - 1, 0);
    return it ? it->text() : QString();
}

QString rowValue(const QTableWidget& editor, int row) {
    const QTableWidgetItem* it = editor.item(row - 1, 1);
    return it ? it->text() : QString();
}

// A row without a value item is left alone; no row is added.
void setRowValue(QTableWidget& editor, int row, const QString& value) {
    if (QTableWidgetItem* it = editor.item(row - 1, 1)) it->setText(value);
}

QStringList rowPickList(const QTableWidget& editor, int row) {
    const QTableWidgetItem* it = editor.item(row - 1, 1);
    return it ? it->data(kPickListRole).toStringList() : QStringList();
}

}  // namespace components
