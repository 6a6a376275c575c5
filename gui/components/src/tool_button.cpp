/*
 * Makes a captioned tool button as a child of the bar; placing it in the bar's layout is left to
 * the caller.
 */
#include "components/tool_button.h"

namespace components {

QToolButton* makeToolButton(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setText(caption);
    b->setIcon(bar->style()->standardIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return b;
}

}  // namespace components
