#pragma once

#include <QFont>

namespace mirvel {

// Fonts of the usage views. Their numbers change in place every few seconds, so digits must all be as wide
// as each other; Qt 6.4 can't switch a font's tabular-figures feature on, so the family is chosen for it:
// the application font when its digits already are, else a common family whose digits are, else the
// system's fixed-pitch font. Main thread.
namespace UsageFont {

QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

// Every digit of the font advances by the same width.
bool hasTabularDigits(const QFont& font);

}  // namespace UsageFont

}  // namespace mirvel
