#include "components/layout_width.h"

#include <QFontMetricsF>
#include <cmath>

namespace components {
namespace {

// The average character of the font the layouts were drawn in.
constexpr double kLayoutCharWidth = 6.0;

}  // namespace

double averageCharWidth(const QWidget& widget) {
    static const QString kAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // Metrics on the widget's own paint device follow its screen's dots per inch.
    const QFontMetricsF metrics(widget.font(), &widget);
    return metrics.horizontalAdvance(kAlphabet) / kAlphabet.size();
}

int layoutWidth(const QWidget& widget, int layoutPixels) {
    if (layoutPixels <= 0) return 0;
    return static_cast<int>(std::ceil(layoutPixels * averageCharWidth(widget) / kLayoutCharWidth));
}

}  // namespace components
