/*
 * Supplies the look board items paint with, from one replaceable source shared by the process, and
 * turns palette colours into Qt colours.
 */
#include "Mirvel/Widgets/ChromeLook.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <algorithm>

namespace mirvel {

namespace {

std::function<ChromeLook()>& source() {
    static std::function<ChromeLook()> installed;
    return installed;
}

}  // namespace

ChromeLook ChromeLook::current() {
    if (source()) return source()();
    return {cobaltine::ThemeCatalog::palette(cobaltine::ThemeCatalog::defaultDarkID, true), cobaltine::BoardPrefs{}};
}

void ChromeLook::setSource(std::function<ChromeLook()> next) { source() = std::move(next); }

// Opacity is clamped to 0–1 before conversion, so 1.2 paints as 1.0; the overload with an explicit
// alpha ends here too.
QColor ChromeLook::color(const cobaltine::RGB& colour) {
    return themeColor(colour.withAlpha(std::clamp(colour.alpha, 0.0, 1.0)));
}

QColor ChromeLook::color(const cobaltine::RGB& colour, double alpha) { return color(colour.withAlpha(alpha)); }

}  // namespace mirvel
