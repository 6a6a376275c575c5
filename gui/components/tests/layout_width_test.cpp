// Layout widths drawn in the font a control actually uses: what the layout
// held at its 6-pixel average character fits in any font.
#include <gtest/gtest.h>

#include <QFont>
#include <QWidget>

#include "components/layout_width.h"
#include "gui_testing/test_app.h"
#include "gui_testing/text_room.h"

namespace {

using components::layoutWidth;

TEST(LayoutWidth, FollowsTheFontTheControlUses) {
    gui_testing::app();
    const QString alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    int previous = 0;
    for (const QFont& font : {QFont("Tahoma", 6), QFont("Tahoma", 8), QFont("Tahoma", 12), QFont("DejaVu Serif", 20)}) {
        QWidget w;
        w.setFont(font);
        // 52 average characters of the layout are 52 average characters here.
        const int width = layoutWidth(w, 52 * 6);
        const int text = gui_testing::textWidth(w, alphabet);
        EXPECT_GE(width, text) << font.toString().toStdString();
        EXPECT_LE(width, text + 1) << font.toString().toStdString();
        EXPECT_GT(width, previous) << font.toString().toStdString();
        previous = width;
    }
}

TEST(LayoutWidth, NothingStaysNothing) {
    gui_testing::app();
    QWidget w;
    EXPECT_EQ(layoutWidth(w, 0), 0);
    EXPECT_EQ(layoutWidth(w, -7), 0);
}

}  // namespace
