#include "CobaltineKit/Base/TextFold.h"

namespace cobaltine::TextFold {

QString fold(const QString& text) {
    // Decompose so that accents stand apart as combining marks, drop them, fold case (locale-independent,
    // as the fixed POSIX locale wants), then recompose what is left.
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) bare.append(c);
    }
    return bare.toCaseFolded().normalized(QString::NormalizationForm_C).simplified();
}

QString singleLine(const QString& text) {
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == u'\n' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return line;
}

}  // namespace cobaltine::TextFold
