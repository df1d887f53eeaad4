#include "Mirvel/Widgets/ChromeLook.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"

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

QColor ChromeLook::color(const cobaltine::RGB& colour) {
    return QColor::fromRgbF(float(colour.red()), float(colour.green()), float(colour.blue()),
                            float(std::clamp(colour.alpha, 0.0, 1.0)));
}

QColor ChromeLook::color(const cobaltine::RGB& colour, double alpha) { return color(colour.withAlpha(alpha)); }

}  // namespace mirvel
