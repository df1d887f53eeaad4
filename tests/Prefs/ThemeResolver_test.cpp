/*
 * Checks how appearance preferences and the system's darkness turn into two palettes, one for the
 * chrome and one for terminals. A small helper builds the preferences, a table of cases sends them
 * through ThemeResolver::resolve, and the results are compared by id and as whole palettes from
 * ThemeCatalog. A second test fixes some actual colours and what makes two results equal.
 */
#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Prefs/ThemeResolver.h"

#include <gtest/gtest.h>

using namespace cobaltine;

namespace {

AppearancePrefs prefs(AppearanceMode mode, const char* dark, const char* light, bool keepDark) {
    AppearancePrefs p;
    p.mode = mode;
    p.darkThemeID = QString::fromLatin1(dark);
    p.lightThemeID = QString::fromLatin1(light);
    p.keepTerminalsDark = keepDark;
    return p;
}

}  // namespace

TEST(ThemeResolver, ResolvesChromeAndTerminalThemes) {
    using M = AppearanceMode;
    // One row: the input to resolve, then the ids expected after mode, system darkness and
    // fallback have all been applied.
    struct Case {
        AppearancePrefs prefs;
        bool systemIsDark;
        const char* chrome;
        const char* terminal;
    };
    // Untouched preferences. The first two rows flip only the system's darkness and expect the
    // same dark theme, so the defaults do not follow the system.
    const AppearancePrefs defaults;
    // Keeping terminals dark matters only under light chrome. With midnight/paper on a light
    // system the chrome is paper, and the terminal is midnight with the flag and paper without it;
    // in dark mode both are graphite either way.
    const Case cases[] = {
        {defaults, true, "ferrolumine-dark", "ferrolumine-dark"},
        {defaults, false, "ferrolumine-dark", "ferrolumine-dark"},
        {prefs(M::system, "midnight", "paper", false), true, "midnight", "midnight"},
        {prefs(M::system, "midnight", "paper", false), false, "paper", "paper"},
        {prefs(M::system, "midnight", "paper", true), false, "paper", "midnight"},
        {prefs(M::light, "forest", "daylight", true), true, "daylight", "forest"},
        {prefs(M::light, "forest", "daylight", false), true, "daylight", "daylight"},
        {prefs(M::light, "ferrolumine-dark", "ferrolumine-light", true), false, "ferrolumine-light",
         "ferrolumine-dark"},
        {prefs(M::dark, "graphite", "paper", true), false, "graphite", "graphite"},
        {prefs(M::dark, "graphite", "paper", false), false, "graphite", "graphite"},
        // Ids of the wrong darkness, of no theme or in another letter case fall back to the defaults.
        {prefs(M::dark, "paper", "graphite", false), true, "ferrolumine-dark", "ferrolumine-dark"},
        {prefs(M::light, "paper", "graphite", true), true, "ferrolumine-light", "ferrolumine-dark"},
        {prefs(M::light, "Forest", "DAYLIGHT", true), true, "ferrolumine-light", "ferrolumine-dark"},
        {prefs(M::system, "", "", false), false, "ferrolumine-light", "ferrolumine-light"},
    };
    for (const Case& c : cases) {
        const ResolvedTheme resolved = ThemeResolver::resolve(c.prefs, c.systemIsDark);
        // All rows share the same assertions, so the label tells which row failed.
        const std::string label = rawValue(c.prefs.mode).toStdString() + " " + c.prefs.darkThemeID.toStdString() + "/" +
                                  c.prefs.lightThemeID.toStdString() + (c.prefs.keepTerminalsDark ? " keep" : "") +
                                  (c.systemIsDark ? " system-dark" : " system-light");
        EXPECT_EQ(resolved.chrome.id, QString::fromLatin1(c.chrome)) << label;
        EXPECT_EQ(resolved.terminalSource.id, QString::fromLatin1(c.terminal)) << label;
        // The terminal colours must come from the terminal's own theme, which differs from the
        // chrome's in rows such as daylight with forest.
        EXPECT_EQ(resolved.terminal(), resolved.terminalSource.terminal) << label;
        // Looking both palettes up again by expected id compares their whole content, not just the
        // ids.
        EXPECT_EQ(resolved,
                  ResolvedTheme(ThemeCatalog::palette(QString::fromLatin1(c.chrome), resolved.chrome.isDark),
                                ThemeCatalog::palette(QString::fromLatin1(c.terminal), resolved.terminalSource.isDark)))
            << label;
    }
}

TEST(ThemeResolver, LightChromeKeepsDarkTerminalPalette) {
    const ResolvedTheme resolved =
        ThemeResolver::resolve(prefs(AppearanceMode::light, "forest", "daylight", true), false);
    EXPECT_FALSE(resolved.chrome.isDark);
    EXPECT_TRUE(resolved.terminalSource.isDark);
    // These are the colours of forest, the dark choice, although the chrome is daylight.
    EXPECT_EQ(resolved.terminal().background, RGB(0x0D1410));
    EXPECT_EQ(resolved.terminal().foreground, RGB(0xD5E3D9));
    EXPECT_EQ(resolved.chrome.canvas, RGB(0xEDF1F7));
    // Only both palettes together make two resolved themes equal.
    const ResolvedTheme lightOnly =
        ThemeResolver::resolve(prefs(AppearanceMode::light, "forest", "daylight", false), false);
    EXPECT_EQ(lightOnly.chrome, resolved.chrome);
    EXPECT_NE(lightOnly, resolved);
}
