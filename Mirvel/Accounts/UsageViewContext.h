#pragma once

#include "CobaltineKit/Accounts/UsageLevel.h"
#include "CobaltineKit/Accounts/UsagePresenter.h"
#include "CobaltineKit/Prefs/ThemePalette.h"

#include <QColor>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <functional>

namespace mirvel {

// What the usage views read besides the book: the clock, time zone and locale their texts are written in,
// and the theme's chrome palette. The shell passes the real ones; tests fix them. Main thread.
struct UsageViewContext {
    std::function<QDateTime()> now;  // unset: the current time
    QTimeZone zone = QTimeZone::systemTimeZone();
    QLocale locale;                                    // the default locale
    std::function<cobaltine::ThemePalette()> palette;  // unset: the built-in dark theme

    QDateTime currentTime() const;
    cobaltine::ThemePalette currentPalette() const;
    cobaltine::UsagePresenter::Moment moment() const { return {currentTime(), zone, locale}; }

    static QColor color(const cobaltine::RGB& colour);
    // normal → text, warning → needsYou, critical → error.
    static QColor levelColor(cobaltine::UsageLevel level, const cobaltine::ThemePalette& palette);
};

}  // namespace mirvel
