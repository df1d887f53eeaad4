/*
 * Picks console dot colours from a fixed table and turns hex text into colours.
 */
#include "Mirvel/AppModel/ConsoleColors.h"

#include "CobaltineKit/Records/TeamRecord.h"

namespace mirvel {

using cobaltine::TeamRole;

QString consoleColorDot(qsizetype count) {
    const qsizetype n = qsizetype(consoleColorDots.size());
    // The second modulo keeps a negative count in range: -1 gives 7, and 9 gives 1.
    return QString::fromLatin1(consoleColorDots[std::size_t(((count % n) + n) % n)]);
}

QString teamRoleColors(TeamRole role) { return colorHex(role); }

QColor dotColor(const QString& text) {
    constexpr quint32 fallback = 0xE8A33C;
    const QString digits = text.mid(1);
    bool ok = false;
    const quint32 value = digits.isEmpty() ? fallback : digits.toUInt(&ok, 16);
    // Digits above the low 24 bits are masked off below.
    const quint32 rgb = ok ? value : fallback;
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace mirvel
