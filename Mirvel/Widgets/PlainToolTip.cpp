/*
 * Escapes the text, then wraps it in a paragraph whose pre-wrap style keeps line breaks and
 * repeated spaces.
 */
#include "Mirvel/Widgets/PlainToolTip.h"

namespace mirvel {

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace mirvel
