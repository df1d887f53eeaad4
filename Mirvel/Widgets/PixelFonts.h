#pragma once

#include <QFont>

namespace mirvel::PixelFonts {

// Fonts sized in pixels, so the layout numbers of the views hold on every screen: the system's user-interface
// font and its fixed-pitch font. Main thread.
QFont system(int pixels, QFont::Weight weight = QFont::Normal);
QFont monospaced(int pixels, QFont::Weight weight = QFont::Normal);

}  // namespace mirvel::PixelFonts
