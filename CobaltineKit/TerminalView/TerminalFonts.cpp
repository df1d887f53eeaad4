/*
 * Picks the fonts a terminal can offer from the font database and builds the default one. Families
 * pass a filter for fixed pitch and a regular upright face, are reduced to one per display name,
 * and are then sorted for showing.
 */
#include "CobaltineKit/TerminalView/TerminalFonts.h"

#include <QCollator>
#include <QFontDatabase>
#include <QSet>

#include <algorithm>

namespace cobaltine {

namespace {

// An upright face of regular weight; families of only bold, light or italic faces are not offered.
bool hasRegularFace(const QString& family) {
    const QStringList styles = QFontDatabase::styles(family);
    return std::any_of(styles.begin(), styles.end(), [&](const QString& style) {
        return !QFontDatabase::italic(family, style) && QFontDatabase::weight(family, style) == QFont::Normal;
    });
}

}  // namespace

QList<TerminalFontChoice> TerminalFonts::choose(const QStringList& families) {
    QList<TerminalFontChoice> out;
    QSet<QString> seen;
    for (const QString& family : families) {
        if (family.isEmpty() || !QFontDatabase::isFixedPitch(family) || !hasRegularFace(family)) continue;
        // Foundry-qualified duplicates ("Mono [Foundry]") show as their plain family name.
        QString display = family;
        // A bracket at position 0 is left alone, since cutting there would leave an empty name.
        if (const qsizetype bracket = display.indexOf(QLatin1String(" [")); bracket > 0) display.truncate(bracket);
        // The first family with a display name wins and keeps its full name as the id: "Mono [A]"
        // before "Mono [B]" gives id "Mono [A]", shown as "Mono".
        if (seen.contains(display)) continue;
        seen.insert(display);
        out.append({family, display});
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names that differ only in case compare equal and stay in the order given.
    std::stable_sort(out.begin(), out.end(), [&](const TerminalFontChoice& a, const TerminalFontChoice& b) {
        return collator.compare(a.displayName, b.displayName) < 0;
    });
    return out;
}

QList<TerminalFontChoice> TerminalFonts::available() { return choose(QFontDatabase::families()); }

bool TerminalFonts::isInstalled(const QString& family) {
    return !family.isEmpty() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

QFont TerminalFonts::defaultFont(double pointSize) {
    QFont font =
        isInstalled(defaultFamily) ? QFont(defaultFamily) : QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Size and weight are set on both outcomes, so the system font's own values do not show
    // through.
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::Monospace);
    return font;
}

}  // namespace cobaltine
