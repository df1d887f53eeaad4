#pragma once

#include "CobaltineKit/Prefs/RGB.h"

#include <QColor>

namespace mirvel {

// A theme colour as Qt paints it: sRGB channels from the hex value, with its own opacity or the one given.
inline QColor themeColor(const cobaltine::RGB& colour) {
    return QColor::fromRgbF(float(colour.red()), float(colour.green()), float(colour.blue()), float(colour.alpha));
}

inline QColor themeColor(const cobaltine::RGB& colour, double alpha) { return themeColor(colour.withAlpha(alpha)); }

}  // namespace mirvel
