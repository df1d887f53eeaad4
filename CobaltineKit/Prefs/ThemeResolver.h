#pragma once

#include "CobaltineKit/Prefs/ThemePalette.h"

#include <utility>

namespace cobaltine {

struct AppearancePrefs;

// The theme of the chrome and the theme whose terminal palette, accent and darkness the terminals use.
struct ResolvedTheme {
    ThemePalette chrome;
    ThemePalette terminalSource;

    ResolvedTheme(ThemePalette chromeTheme, ThemePalette terminalTheme)
        : chrome(std::move(chromeTheme)), terminalSource(std::move(terminalTheme)) {}

    const TerminalPalette& terminal() const { return terminalSource.terminal; }

    friend bool operator==(const ResolvedTheme&, const ResolvedTheme&) = default;
};

class ThemeResolver {
public:
    static ResolvedTheme resolve(const AppearancePrefs& prefs, bool systemIsDark);
};

}  // namespace cobaltine
