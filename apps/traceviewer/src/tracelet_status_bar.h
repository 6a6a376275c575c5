#pragma once
// The status bar of the trace window: panels of fixed widths side by side,
// of which the window sets the text of panel 0. It offers the names of the
// windows library's TALStatusBar, so the window can take that one instead.
#include <QLabel>
#include <QStatusBar>
#include <vector>

namespace tracelet {

class TALStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit TALStatusBar(QWidget* owner = nullptr);

    // Adds a panel of `width` pixels at the right of the last one; answers its index.
    int addPanel(int width);
    int panelCount() const { return static_cast<int>(m_panels.size()); }
    // The text of panel `index`; nothing happens for a panel that does not exist.
    void setPanelText(int index, const QString& text);
    QString panelText(int index) const;

private:
    std::vector<QLabel*> m_panels;
};

}  // namespace tracelet
