#pragma once

#include <QString>

namespace mirvel {

// A tooltip that shows `text` exactly as it is. Qt renders a tooltip that looks like HTML as rich text, so
// outside text (names, program output) is escaped into a rich-text paragraph that holds only that text.
// Empty text gives no tooltip. Any thread.
QString plainToolTip(const QString& text);

}  // namespace mirvel
