// The status bar: panels and controls placed on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

#include "components/al_status_bar.h"
#include "components/layout_width.h"
#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"

namespace {

using components::TALStatusBar;

TEST(ALStatusBar, PanelsOfFixedWidthWithTexts) {
    gui_testing::app();
    TALStatusBar bar;
    EXPECT_EQ(bar.addPanel(400), 0);
    EXPECT_EQ(bar.addPanel(50), 1);
    bar.setPanelText(0, "/data/VelaL2.ini");
    bar.setPanelText(1, "ConfigMode = 1");
    bar.setPanelText(2, "nowhere");
    bar.resize(1000, 24);
    bar.show();
    EXPECT_EQ(bar.panelCount(), 2);
    EXPECT_EQ(bar.panel(0)->width(), components::layoutWidth(*bar.panel(0), 400));
    // The last panel runs to the bar's right edge.
    EXPECT_GT(bar.panel(1)->width(), components::layoutWidth(*bar.panel(1), 50));
    EXPECT_GT(bar.panel(1)->geometry().right(), bar.width() - 30);
    EXPECT_EQ(bar.panelText(1), "ConfigMode = 1");
    EXPECT_EQ(bar.panelText(2), "");
}

// Where the bar is too narrow for every panel, the panels before the last
// give way, so that the last one's text shows whole.
TEST(ALStatusBar, ANarrowBarKeepsTheLastPanelsText) {
    gui_testing::app();
    TALStatusBar bar;
    bar.addPanel(400);
    bar.addPanel(50);
    bar.setPanelText(0, "/data/VelaL2.ini");
    bar.setPanelText(1, "ConfigMode = 1");
    bar.resize(components::layoutWidth(bar, 400), 24);
    bar.show();
    EXPECT_LT(bar.panel(0)->width(), components::layoutWidth(*bar.panel(0), 400));
    EXPECT_GE(gui_testing::labelTextRoom(*bar.panel(1)), gui_testing::textWidth(*bar.panel(1), "ConfigMode = 1"));
    // A longer text claims its room at once.
    bar.setPanelText(1, "ConfigMode = 1 of 4 pages");
    QApplication::processEvents();
    EXPECT_GE(gui_testing::labelTextRoom(*bar.panel(1)),
              gui_testing::textWidth(*bar.panel(1), "ConfigMode = 1 of 4 pages"));
}

TEST(ALStatusBar, TakesControlsAsChildren) {
    gui_testing::app();
    TALStatusBar bar;
    bar.addPanel(100);
    auto* progress = new QProgressBar;
    auto* button = new QPushButton("Stop");
    bar.addControl(progress, 1);
    bar.addControl(button);
    bar.resize(400, 24);
    bar.show();
    EXPECT_EQ(progress->parentWidget(), &bar);
    EXPECT_EQ(button->parentWidget(), &bar);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(button->isVisible());
    EXPECT_GE(progress->x(), bar.panel(0)->x() + bar.panel(0)->width());
}

}  // namespace
