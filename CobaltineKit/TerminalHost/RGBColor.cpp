/*
 * Maps theme colours to Qt and terminal colours, the Qt path reusing the opaque terminal value
 * before it sets its own alpha.
 */
#include "CobaltineKit/TerminalHost/RGBColor.h"

#include <algorithm>
#include <cmath>

namespace cobaltine::RGBColor {

QColor toQColor(const RGB& colour) {
    QColor c = QColor::fromRgb(toTerminal(colour));
    // NaN is tested first because std::clamp would hand it back unchanged.
    const double alpha = std::isnan(colour.alpha) ? 1.0 : std::clamp(colour.alpha, 0.0, 1.0);
    c.setAlpha(static_cast<int>(std::lround(alpha * 255)));
    return c;
}

TerminalRgb toTerminal(const RGB& colour) { return 0xFF000000u | colour.hex; }

}  // namespace cobaltine::RGBColor
