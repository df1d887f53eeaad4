#pragma once

#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/RGB.h"
#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Prefs/ThemePalette.h"

#include <QFont>
#include <QString>

#include <optional>

namespace cobaltine {

struct ResolvedTheme;

// The look every terminal shares: colours from the resolved theme, font and caret from the preferences.
struct TerminalAppearance {
    TerminalPalette palette;
    RGB caret;
    RGB selection;
    bool isDark = true;
    std::optional<QString> fontName;  // a font family; none means the default font
    double fontSize = 12;
    double lineSpacing = 1.0;
    CursorShape cursor = CursorShape::block;
    bool cursorBlink = true;
    bool optionAsMeta = true;

    TerminalAppearance() = default;
    TerminalAppearance(const ResolvedTheme& resolved, const TerminalPrefs& prefs);

    // The look of the default preferences.
    static const TerminalAppearance& standard();

    // The chosen family when installed, else the default terminal font.
    QFont font() const;
    TerminalCursorStyle cursorStyle() const;
    // Whether going to `other` changes the character grid (font or line spacing).
    bool regrids(const TerminalAppearance& other) const;

    friend bool operator==(const TerminalAppearance&, const TerminalAppearance&) = default;
};

}  // namespace cobaltine
