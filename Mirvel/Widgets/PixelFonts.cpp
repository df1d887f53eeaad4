/*
 * Starts from the desktop's own general or fixed-pitch font and overrides only its pixel size and
 * weight.
 */
#include "Mirvel/Widgets/PixelFonts.h"

#include <QFontDatabase>

namespace mirvel::PixelFonts {

namespace {

QFont sized(QFont font, int pixels, QFont::Weight weight) {
    // Qt rejects pixel sizes of zero or less, so 0 or -3 becomes 1.
    font.setPixelSize(std::max(1, pixels));
    font.setWeight(weight);
    return font;
}

}  // namespace

QFont system(int pixels, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::GeneralFont), pixels, weight);
}

QFont monospaced(int pixels, QFont::Weight weight) {
    return sized(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixels, weight);
}

}  // namespace mirvel::PixelFonts
