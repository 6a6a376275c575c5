#pragma once
// The value column of a key/value grid: a row whose value item carries a
// pick list (kPickListRole) is edited in an editable list of those choices,
// any other row in a line edit.
#include <QStyledItemDelegate>

namespace components {

inline constexpr int kPickListRole = Qt::UserRole + 1;

class PickListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

}  // namespace components
