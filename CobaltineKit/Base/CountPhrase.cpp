/*
 * Writes the number without digit grouping, then the word form matching it.
 */
#include "CobaltineKit/Base/CountPhrase.h"

namespace cobaltine {

QString countPhrase(qint64 count, const QString& singular, const QString& plural) {
    return QString::number(count) + QLatin1Char(' ') + (count == 1 ? singular : plural);
}

}  // namespace cobaltine
