/*
 * Works out, in whole pixels, how wide a text is and how much width a control leaves for it, so
 * that a test can compare the two. The room functions start from the geometry the widget has at
 * the moment of the call and take off the margins its style or label settings ask for. The check
 * of the editor's rows combines both sides and collects the texts that are too wide.
 */
#include "gui_testing/text_room.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>

#include "components/value_list_editor.h"

namespace gui_testing {
namespace {

// The margin an item view's delegate keeps on each side of a text.
int viewTextMargin(const QWidget& view) {
    // Qt's common style draws item text with this same metric plus one pixel.
    return view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
}

}  // namespace

int textWidth(const QWidget& widget, const QString& text) {
    // Rounding up keeps a fraction from being lost: 41.2 pixels count as 42, so a room of 41 is
    // too small.
    return static_cast<int>(std::ceil(QFontMetricsF(widget.font(), &widget).horizontalAdvance(text)));
}

int cellTextRoom(const QAbstractItemView& view, int column) {
    const auto* table = qobject_cast<const QTableView*>(&view);
    // A view that is not a table is treated as one column as wide as its viewport, and `column` is
    // then ignored.
    const int width = table ? table->columnWidth(column) : view.viewport()->width();
    return width - 2 * viewTextMargin(view);
}

int captionRoom(const QHeaderView& header, int section) {
    return header.sectionSize(section) - 2 * header.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
}

int itemTextRoom(const QTreeWidget& tree, QTreeWidgetItem* item) {
    const QRect rect = tree.visualItemRect(item);
    // QRect::right() is left + width - 1, hence the + 1. An item starting at 20 and 100 wide ends
    // at 120; in a viewport of 110 the text has 90 pixels before margins.
    const int right = std::min(rect.right() + 1, tree.viewport()->width());
    return right - rect.left() - 2 * viewTextMargin(tree);
}

int labelTextRoom(const QLabel& label) {
    // A label with a frame and no indent of its own indents by half an "x".
    int indent = label.indent();
    // A negative indent is Qt's mark for "not set"; without a frame it then counts as 0.
    if (indent < 0) indent = label.frameWidth() > 0 ? QFontMetrics(label.font()).horizontalAdvance(u'x') / 2 : 0;
    // contentsRect() already leaves out the frame. The margin counts on both sides, the indent
    // once.
    return label.contentsRect().width() - 2 * label.margin() - indent;
}

QStringList cutRowTexts(const QTableWidget& editor) {
    QStringList cut;
    // Rows are counted from 1 here, so rowCount() itself is the last one.
    for (int row = 1; row <= editor.rowCount(); ++row) {
        const QString key = components::rowKey(editor, row);
        if (textWidth(editor, key) > cellTextRoom(editor, 0)) cut << key;
        QStringList values = components::rowPickList(editor, row);
        // The current value is checked along with the pick list; a value that is too wide and also
        // stands in the list is reported twice.
        values << components::rowValue(editor, row);
        for (const QString& value : values)
            if (textWidth(editor, value) > cellTextRoom(editor, 1)) cut << value;
    }
    return cut;
}

}  // namespace gui_testing
