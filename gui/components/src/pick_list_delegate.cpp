/*
 * Edits a cell through an editable combo box when its index carries a pick list, and through the
 * standard editor otherwise. Only createEditor looks at the list; the other two methods tell the
 * cases apart by the editor's type, so all three must agree on the widget class.
 */
#include "components/pick_list_delegate.h"

#include <QComboBox>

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
        box->setEditText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void PickListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // Typed text that is not among the picks is stored too.
        model->setData(index, box->currentText(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

}  // namespace components
