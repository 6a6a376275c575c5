#include "components/al_status_bar.h"

namespace components {

TALStatusBar::TALStatusBar(QWidget* owner) : QStatusBar(owner) {}

int TALStatusBar::addPanel(int width) {
    auto* label = new QLabel(this);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(width);
    label->setTextFormat(Qt::PlainText);
    addWidget(label);
    m_panels.push_back(label);
    return static_cast<int>(m_panels.size()) - 1;
}

QLabel* TALStatusBar::panel(int index) const {
    if (index < 0 || index >= panelCount()) return nullptr;
    return m_panels[static_cast<std::size_t>(index)];
}

void TALStatusBar::setPanelText(int index, const QString& text) {
    if (QLabel* p = panel(index)) p->setText(text);
}

QString TALStatusBar::panelText(int index) const {
    const QLabel* p = panel(index);
    return p ? p->text() : QString();
}

void TALStatusBar::addControl(QWidget* control, int stretch) { addWidget(control, stretch); }

}  // namespace components
