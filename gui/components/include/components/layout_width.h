#pragma once
// The windows' layouts give their widths in pixels of Tahoma 8 pt on a
// 96-dpi screen, whose average character is 6 pixels wide. Drawn as pixels
// in another font, or on a screen of another scale, those widths cut the
// captions and values they were made for. So a layout width of W pixels is
// read as W/6 average characters, and drawn as that many average characters
// of the font the control actually uses, measured on the control's screen.
//
// The average character is the mean advance of "A".."Z" and "a".."z", the
// measure the system uses for its dialog layouts.
#include <QWidget>

namespace components {

// The average character width of `widget`'s font on its screen, in the
// widget's (device-independent) pixels.
double averageCharWidth(const QWidget& widget);

// A width of the layouts, in pixels for `widget`; at least 0.
int layoutWidth(const QWidget& widget, int layoutPixels);

}  // namespace components
