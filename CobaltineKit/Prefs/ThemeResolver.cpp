/*
 * Chooses the themes of the chrome and the terminals from the appearance settings and the system's
 * darkness.
 */
#include "CobaltineKit/Prefs/ThemeResolver.h"

#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"

namespace cobaltine {

ResolvedTheme ThemeResolver::resolve(const AppearancePrefs& prefs, bool systemIsDark) {
    const ThemePalette& dark = ThemeCatalog::palette(prefs.darkThemeID, true);
    const ThemePalette& light = ThemeCatalog::palette(prefs.lightThemeID, false);
    const bool appIsDark = prefs.mode == AppearanceMode::dark || (prefs.mode == AppearanceMode::system && systemIsDark);
    if (appIsDark) return ResolvedTheme(dark, dark);
    // Reached only when the application is light; keepTerminalsDark then pairs the light chrome
    // with the chosen dark theme.
    return ResolvedTheme(light, prefs.keepTerminalsDark ? dark : light);
}

}  // namespace cobaltine
