/*
 * Picks one family with equally wide digits and builds every font asked for here from it.
 */
#include "Mirvel/Accounts/UsageFont.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

namespace mirvel {

namespace UsageFont {

namespace {

QString chooseFamily() {
    const QFont application = QApplication::font();
    if (hasTabularDigits(application)) return application.family();
    for (const char* family : {"DejaVu Sans", "Noto Sans", "Liberation Sans", "Cantarell"}) {
        QFont candidate(QString::fromLatin1(family));
        // Qt silently substitutes a font that isn't installed. QFontInfo names the family really
        // matched, so a differing name means the candidate is missing.
        if (QFontInfo(candidate).family() == candidate.family() && hasTabularDigits(candidate))
            return candidate.family();
    }
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

}  // namespace

bool hasTabularDigits(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    for (char digit = '1'; digit <= '9'; ++digit)
        if (!qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero)) return false;
    return true;
}

QFont font(int pixelSize, QFont::Weight weight) {
    // Chosen on the first call and then kept, so the application must exist by then, and a later
    // change of its font has no effect here.
    static const QString family = chooseFamily();
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace UsageFont

}  // namespace mirvel
