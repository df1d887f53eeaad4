/*
 * Picks a name for a new console by walking a fixed list in order and returning the first entry
 * not taken, with a number added from the second pass on.
 */
#include "CobaltineKit/Board/NameAllocator.h"

#include <QSet>

namespace cobaltine::NameAllocator {

const QStringList& defaultNames() {
    // Built on first use and kept for the life of the program, so the returned reference stays
    // valid.
    static const QStringList names = {
        QStringLiteral("Zarnel"),  QStringLiteral("Quobin"),  QStringLiteral("Vask"),    QStringLiteral("Ondrel"),
        QStringLiteral("Fennix"),  QStringLiteral("Lumbry"),  QStringLiteral("Kestrin"), QStringLiteral("Brambel"),
        QStringLiteral("Ostrik"),  QStringLiteral("Galvry"),  QStringLiteral("Wendix"),  QStringLiteral("Corvath"),
        QStringLiteral("Sindell"), QStringLiteral("Rookmar"), QStringLiteral("Tobrin"),  QStringLiteral("Hestrom"),
    };
    return names;
}

QString nextName(const QStringList& taken) {
    const QSet<QString> set(taken.begin(), taken.end());
    // Each pass offers every name once, so a free one turns up by pass taken.size() / 16 + 1.
    for (qsizetype pass = 1;; ++pass) {
        for (const QString& name : defaultNames()) {
            // The first pass offers bare names, so a freed name is reused before any numbered one;
            // with all sixteen taken the next is "Zarnel 2".
            const QString candidate = pass == 1 ? name : name + QLatin1Char(' ') + QString::number(pass);
            if (!set.contains(candidate)) return candidate;
        }
    }
}

}  // namespace cobaltine::NameAllocator
