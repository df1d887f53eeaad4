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

}  // namespace cobaltine::TextFold
