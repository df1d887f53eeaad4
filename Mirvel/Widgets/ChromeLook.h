#pragma once

#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/ThemePalette.h"

#include <QColor>

#include <functional>

namespace mirvel {

// The look that board items paint with: the chrome palette of the current theme and the board preferences.
// Items read it in `applyTheme`. The application installs the theme store as the source when it starts
// (`setSource`); without a source the default dark theme and the default board preferences serve (tests,
// previews).
// Main thread.
struct ChromeLook {
    cobaltine::ThemePalette palette;
    cobaltine::BoardPrefs board;

    static ChromeLook current();
    // Replaces the source; an empty function restores the default look.
    static void setSource(std::function<ChromeLook()> source);

    // A palette colour as Qt paints it (sRGB channels), with its own opacity or the one given.
    static QColor color(const cobaltine::RGB& colour);
    static QColor color(const cobaltine::RGB& colour, double alpha);
    // Secondary text and icons: `text` at the palette's dim opacity.
    QColor dimText() const { return color(palette.textDim()); }
};

}  // namespace mirvel
