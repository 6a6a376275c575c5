#pragma once
// TALStatusBar: a status bar with panels of fixed widths, on which other
// controls (a progress bar, a button) can be placed beside the panels.
#include <QLabel>
#include <QStatusBar>
#include <vector>

namespace components {

class TALStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TALStatusBar(QWidget* owner = nullptr);

    // Adds a panel of `width` pixels at the right of the last one; answers
    // its index.
    int addPanel(int width);
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    QLabel* panel(int index) const;
    // The text of panel `index`; nothing happens for a panel that does not exist.
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;
    // Places a control on the bar after the panels; the bar becomes its parent.
    void addControl(QWidget* control, int stretch = 0);

private:
    std::vector<QLabel*> m_panels;
};

}  // namespace components
