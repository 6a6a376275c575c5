#include "components/al_status_bar.h"

#include <algorithm>

#include "components/layout_width.h"

namespace components {
namespace {

// A panel as wide as its layout width. The last one runs to the bar's right
// edge and is never narrower than its text; where the bar is too narrow for
// all of them, the panels before it give way.
class StatusPanel : public QLabel {
public:
    StatusPanel(QWidget* parent, int layoutPixels) : QLabel(parent) {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setTextFormat(Qt::PlainText);
        m_width = layoutWidth(*this, layoutPixels);
    }
    void setLast(bool last) {
        m_last = last;
        updateGeometry();
    }
    QSize sizeHint() const override { return {m_width, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override {
        const QSize text = QLabel::minimumSizeHint();
        return {m_last ? std::max(m_width, text.width()) : 0, text.height()};
    }

private:
    int m_width = 0;
    bool m_last = true;
};

}  // namespace

TALStatusBar::TALStatusBar(QWidget* owner) : QStatusBar(owner) {}

int TALStatusBar::addPanel(int width) {
    const int index = panelCount();
    if (index > 0) {
        // The panel that was last keeps its own width from now on.
        auto* previous = static_cast<StatusPanel*>(m_panels.back());
        previous->setLast(false);
        removeWidget(previous);
        insertWidget(index - 1, previous, 0);
        previous->show();
    }
    auto* panel = new StatusPanel(this, width);
    insertWidget(index, panel, 1);
    m_panels.push_back(panel);
    return index;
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
