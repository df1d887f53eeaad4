#pragma once

#include "CobaltineKit/Prefs/RGB.h"
#include "CobaltineKit/Terminal/TerminalCell.h"

#include <QColor>

namespace cobaltine {

// The one conversion of theme colours for drawing: Qt colours for widgets and the painter, opaque colours
// for the terminal engine. Pure functions, any thread.
namespace RGBColor {

// The channel bytes as they are; the opacity clamped to 0 … 1 (a NaN is opaque).
QColor toQColor(const RGB& colour);

// The channel bytes, fully opaque: terminal cells have no opacity of their own.
TerminalRgb toTerminal(const RGB& colour);

}  // namespace RGBColor

}  // namespace cobaltine
