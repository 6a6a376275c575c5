#pragma once
// TALStatusBar: a status bar with panels of fixed widths, on which other
// controls (a progress bar, a button) can be placed beside the panels. The
// last panel runs to the bar's right edge (sharing the room with controls
// that stretch), as the system's status bar draws it.
#include <QLabel>
#include <QStatusBar>
#include <vector>

namespace components {

class TALStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TALStatusBar(QWidget* owner = nullptr);

    // Adds a panel `width` layout pixels wide (components/layout_width.h) at
    // the right of the last one; answers its index.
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
