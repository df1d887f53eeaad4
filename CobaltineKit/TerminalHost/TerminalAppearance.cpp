/*
 * Builds the look that terminals are given from a resolved theme and the terminal preferences, and
 * derives the Qt font and the cursor style from it on demand. The colours come from the theme's
 * terminal source, the rest from the preferences.
 */
#include "CobaltineKit/TerminalHost/TerminalAppearance.h"

#include "CobaltineKit/TerminalView/TerminalFonts.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Prefs/ThemeResolver.h"

namespace cobaltine {

TerminalAppearance::TerminalAppearance(const ResolvedTheme& resolved, const TerminalPrefs& prefs)
    : palette(resolved.terminalSource.terminal), caret(resolved.terminalSource.accent),
      selection(resolved.terminalSource.selection()), isDark(resolved.terminalSource.isDark), fontName(prefs.fontName),
      fontSize(prefs.fontSize), lineSpacing(prefs.lineSpacing), cursor(prefs.cursor), cursorBlink(prefs.cursorBlink),
      optionAsMeta(prefs.optionAsMeta) {}

const TerminalAppearance& TerminalAppearance::standard() {
    // Built on the first call and shared from then on; the default dark palette fills both
    // arguments of the resolved theme.
    static const TerminalAppearance look = [] {
        const ThemePalette& dark = ThemeCatalog::palette(ThemeCatalog::defaultDarkID, true);
        return TerminalAppearance(ResolvedTheme(dark, dark), TerminalPrefs{});
    }();
    return look;
}

QFont TerminalAppearance::font() const {
    if (fontName && TerminalFonts::isInstalled(*fontName)) {
        QFont chosen(*fontName);
        chosen.setPointSizeF(fontSize);
        // The hint steers Qt towards a fixed-width face if it has to substitute one.
        chosen.setStyleHint(QFont::Monospace);
        return chosen;
    }
    return TerminalFonts::defaultFont(fontSize);
}

TerminalCursorStyle TerminalAppearance::cursorStyle() const {
    // The preferences store their own shape; this is the one place it becomes the terminal's.
    const TerminalCursorShape shape = cursor == CursorShape::underline ? TerminalCursorShape::underline
                                      : cursor == CursorShape::bar     ? TerminalCursorShape::bar
                                                                       : TerminalCursorShape::block;
    return terminalCursorStyle(shape, cursorBlink);
}

bool TerminalAppearance::regrids(const TerminalAppearance& other) const {
    // Sizes compare exactly, so 12 to 12.5 points counts as a change, while new colours or another
    // cursor do not.
    return fontName != other.fontName || fontSize != other.fontSize || lineSpacing != other.lineSpacing;
}

}  // namespace cobaltine
