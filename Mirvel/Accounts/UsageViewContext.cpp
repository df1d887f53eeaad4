/*
 * Supplies the fallbacks for an unset clock or palette function and turns theme colours into
 * QColor.
 */
#include "Mirvel/Accounts/UsageViewContext.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"

namespace mirvel {

using namespace cobaltine;

QDateTime UsageViewContext::currentTime() const { return now ? now() : QDateTime::currentDateTimeUtc(); }

ThemePalette UsageViewContext::currentPalette() const {
    return palette ? palette() : ThemeCatalog::palette(std::nullopt, true);
}

// QColor ignores the alpha bits of a QRgb, so opacity is set separately: hex 0xFF8000 with alpha
// 0.5 gives 255, 128, 0 at half opacity.
QColor UsageViewContext::color(const RGB& colour) {
    QColor result(QRgb(colour.hex));
    result.setAlphaF(float(colour.alpha));
    return result;
}

QColor UsageViewContext::levelColor(UsageLevel level, const ThemePalette& palette) {
    switch (level) {
    case UsageLevel::normal: return color(palette.text);
    case UsageLevel::warning: return color(palette.needsYou);
    case UsageLevel::critical: return color(palette.error);
    }
    // Reached only by a value outside the three enumerators.
    return color(palette.text);
}

}  // namespace mirvel
