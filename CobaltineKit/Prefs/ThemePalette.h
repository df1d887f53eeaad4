#pragma once

#include "CobaltineKit/Prefs/RGB.h"

#include <QString>

#include <array>

namespace cobaltine {

// The colours of a terminal; `ansi` holds black, red, green, yellow, blue, magenta, cyan, white,
// then the bright variants in the same order.
struct TerminalPalette {
    RGB background;
    RGB foreground;
    std::array<RGB, 16> ansi{};

    friend bool operator==(const TerminalPalette&, const TerminalPalette&) = default;
};

// One colour theme: the chrome's colours and the terminals' palette.
struct ThemePalette {
    QString id;
    QString name;
    bool isDark = false;
    RGB canvas;
    RGB gridDot;
    RGB card;
    RGB hairline;
    RGB text;
    double textDimAlpha = 0.55;
    RGB accent;
    RGB onAccent;
    RGB brand;
    RGB onBrand;
    RGB claude;
    RGB codex;
    RGB shell;
    RGB needsYou;
    RGB error;
    RGB live;
    TerminalPalette terminal;

    RGB textDim() const { return text.withAlpha(textDimAlpha); }
    // The terminal selection.
    RGB selection() const { return accent.withAlpha(0.3); }
    QString description() const { return id; }

    friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

}  // namespace cobaltine
