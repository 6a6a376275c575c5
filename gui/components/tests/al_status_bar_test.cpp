// The status bar: panels and controls placed on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>

#include "components/al_status_bar.h"
#include "gui_testing/test_app.h"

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
    EXPECT_EQ(bar.panelCount(), 2);
    EXPECT_EQ(bar.panel(0)->width(), 400);
    EXPECT_EQ(bar.panel(1)->width(), 50);
    EXPECT_EQ(bar.panelText(1), "ConfigMode = 1");
    EXPECT_EQ(bar.panelText(2), "");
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
