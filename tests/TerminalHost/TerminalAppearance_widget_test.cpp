/*
 * Builds a terminal look from a resolved theme and preferences and checks which part comes from
 * where: colours and darkness from the theme's terminal half, font, cursor and keys from the
 * preferences. The standard look then serves as a base that the later checks copy and alter,
 * either to read off the cursor style or to ask whether the change needs a new grid.
 */
#include "CobaltineKit/TerminalHost/TerminalAppearance.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Prefs/ThemeResolver.h"
#include "CobaltineKit/TerminalView/TerminalFonts.h"

#include <gtest/gtest.h>

using namespace cobaltine;

TEST(TerminalAppearance, FromTheResolvedThemeAndPreferences) {
    const ThemePalette& dark = ThemeCatalog::palette(ThemeCatalog::defaultDarkID, true);
    // The resolved theme takes the application's palette first and the terminals' second; swapped,
    // the look would come out light.
    const ThemePalette& light = ThemeCatalog::palette(ThemeCatalog::defaultLightID, false);
    TerminalPrefs prefs;
    prefs.fontName = QStringLiteral("No Such Font");
    prefs.fontSize = 15;
    prefs.lineSpacing = 1.2;
    prefs.cursor = CursorShape::underline;
    prefs.cursorBlink = false;
    prefs.optionAsMeta = false;
    // A light application whose terminals stay dark.
    const TerminalAppearance look(ResolvedTheme(light, dark), prefs);
    EXPECT_EQ(look.palette, dark.terminal);
    EXPECT_EQ(look.caret, dark.accent);
    // Derived rather than copied: the accent's bytes at 0.3 opacity.
    EXPECT_EQ(look.selection, RGB(dark.accent.hex, 0.3));
    EXPECT_TRUE(look.isDark);
    EXPECT_EQ(look.fontName, prefs.fontName);
    EXPECT_EQ(look.cursorStyle(), TerminalCursorStyle::steadyUnderline);
    EXPECT_FALSE(look.optionAsMeta);

    // A missing family falls back to the default font, as an absent one does.
    EXPECT_EQ(look.font().family(), TerminalFonts::defaultFont(15).family());
    // Only the family falls back; the size of 15 asked for is kept.
    EXPECT_EQ(look.font().pointSizeF(), 15);
    // Stops here if the default family is not installed, since the family check below assumes it
    // is.
    ASSERT_TRUE(TerminalFonts::isInstalled(TerminalFonts::defaultFamily));
    EXPECT_EQ(TerminalAppearance::standard().font().family(), TerminalFonts::defaultFamily);

    const TerminalAppearance& standard = TerminalAppearance::standard();
    EXPECT_EQ(standard.caret, RGB(0x9B6FD6));
    EXPECT_EQ(standard.selection, RGB(0x9B6FD6, 0.3));
    EXPECT_EQ(standard.fontSize, 12);
    EXPECT_FALSE(standard.fontName);
    EXPECT_EQ(standard.cursorStyle(), TerminalCursorStyle::blinkingBlock);

    struct Case {
        CursorShape shape;
        bool blink;
        TerminalCursorStyle style;
    };
    for (const Case& c : {Case{CursorShape::block, false, TerminalCursorStyle::steadyBlock},
                          Case{CursorShape::bar, true, TerminalCursorStyle::blinkingBar},
                          Case{CursorShape::bar, false, TerminalCursorStyle::steadyBar},
                          Case{CursorShape::underline, true, TerminalCursorStyle::blinkingUnderline}}) {
        TerminalAppearance l = standard;
        l.cursor = c.shape;
        l.cursorBlink = c.blink;
        EXPECT_EQ(l.cursorStyle(), c.style);
    }

    TerminalAppearance named = standard;
    // Now present but null, where the standard look has no name at all: regrids tells the two
    // apart, although neither names a family.
    named.fontName = QString();
    EXPECT_TRUE(standard.regrids(named));
    TerminalAppearance spaced = standard;
    spaced.lineSpacing = 1.1;
    EXPECT_TRUE(standard.regrids(spaced));
    TerminalAppearance keys = standard;
    // Key handling and colours leave the cell size alone, so even both together need no new grid.
    keys.optionAsMeta = false;
    keys.caret = RGB(0x112233);
    EXPECT_FALSE(standard.regrids(keys));
}
