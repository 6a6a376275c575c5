#pragma once
// Whether a text is shown whole where a window puts it: the room each kind
// of control leaves for a text, and the width of the text in the font the
// control draws it in (measured on the control's screen).
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QHeaderView;
class QLabel;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace gui_testing {

// The width `text` takes in `widget`'s font, rounded up to whole pixels.
int textWidth(const QWidget& widget, const QString& text);

// The room for the text of a cell of `view`'s column `column`: the column
// less the margins the view keeps beside a cell's text.
int cellTextRoom(const QAbstractItemView& view, int column);
// The room for the caption of `header`'s section `section`.
int captionRoom(const QHeaderView& header, int section);
// The room for the text of a tree's item, from its indented start to the
// end of the column or of the view, whichever comes first.
int itemTextRoom(const QTreeWidget& tree, QTreeWidgetItem* item);
// The room for a label's text: its inside, less its indent.
int labelTextRoom(const QLabel& label);

// The texts of a value list editor's rows (keys, values, pick-list entries)
// that do not fit their column; empty when every one shows whole.
QStringList cutRowTexts(const QTableWidget& editor);

}  // namespace gui_testing
