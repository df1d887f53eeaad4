#include "Mirvel/AppModel/ConsoleColors.h"

namespace mirvel {

using cobaltine::TeamRole;

QString consoleColorDot(qsizetype count) {
    const qsizetype n = qsizetype(consoleColorDots.size());
    return QString::fromLatin1(consoleColorDots[std::size_t(((count % n) + n) % n)]);
}

QString teamRoleColors(TeamRole role) {
    switch (role) {
    case TeamRole::frontend: return QStringLiteral("#e8a33c");
    case TeamRole::backend: return QStringLiteral("#b49cff");
    case TeamRole::testing: return QStringLiteral("#4cc38a");
    case TeamRole::review: return QStringLiteral("#5b9cf6");
    case TeamRole::design: return QStringLiteral("#e86fb0");
    case TeamRole::docs: return QStringLiteral("#3fc7c7");
    case TeamRole::security: return QStringLiteral("#f07c6c");
    case TeamRole::general: return QStringLiteral("#9a9aa0");
    }
    return QStringLiteral("#9a9aa0");
}

QColor dotColor(const QString& text) {
    constexpr quint32 fallback = 0xE8A33C;
    const QString digits = text.mid(1);
    bool ok = false;
    const quint32 value = digits.isEmpty() ? fallback : digits.toUInt(&ok, 16);
    const quint32 rgb = ok ? value : fallback;
    return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace mirvel
