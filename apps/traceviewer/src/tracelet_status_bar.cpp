/*
 * Builds a status bar from sunken fixed-width labels, kept in the order they were added, so a
 * panel's index is its position in that list.
 */
#include "tracelet_status_bar.h"

namespace tracelet {

TALStatusBar::TALStatusBar(QWidget* owner) : QStatusBar(owner) { setSizeGripEnabled(false); }

int TALStatusBar::addPanel(int width) {
    auto* label = new QLabel(this);
    label->setFixedWidth(width);
    label->setFrameShape(QFrame::Panel);
    label->setFrameShadow(QFrame::Sunken);
    addWidget(label);
    m_panels.push_back(label);
    // Counted after the push, so the first panel answers 0 and the second 1.
    return panelCount() - 1;
}

void TALStatusBar::setPanelText(int index, const QString& text) {
    if (index >= 0 && index < panelCount()) m_panels[static_cast<std::size_t>(index)]->setText(text);
}

QString TALStatusBar::panelText(int index) const {
    // An index out of range gives an empty string, just as a blank panel does.
    return index >= 0 && index < panelCount() ? m_panels[static_cast<std::size_t>(index)]->text() : QString();
}

}  // namespace tracelet
