#pragma once
// A tool bar button of the windows: a picture of the platform's style with
// the caption under it, named like the form's control.
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace components {

QToolButton* makeToolButton(QToolBar* bar, const char* name, const char* caption, QStyle::StandardPixmap icon);

}  // namespace components
