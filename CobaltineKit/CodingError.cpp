/*
 * Describes a JSON coding failure and the place where it happened. The path grows from the inside
 * out: as an error passes up through nested readers or writers, underKey and atIndex each return a
 * copy with one more part in front, and the text methods join the parts.
 */
#include "CobaltineKit/CodingError.h"

namespace cobaltine {

CodingError::CodingError(Kind kind, QString description, QStringList codingPath)
    : kind_(kind), description_(std::move(description)), codingPath_(std::move(codingPath)) {}

// Index parts attach without a dot: "cards", "[2]", "frame" become "cards[2].frame". An empty path
// gives an empty text, and message() then shows the description alone.
QString CodingError::pathText() const {
    QString text;
    for (const QString& part : codingPath_) {
        if (!text.isEmpty() && !part.startsWith(QLatin1Char('[')))
            text += QLatin1Char('.');
        text += part;
    }
    return text;
}

QString CodingError::message() const {
    const QString path = pathText();
    return path.isEmpty() ? description_ : path + QStringLiteral(": ") + description_;
}

QString CodingError::localizedDescription() const {
    const QString sentence = isDecodingError()
        ? QStringLiteral("The data couldn't be read because it isn't in the correct format.")
        : QStringLiteral("The data couldn't be written because it isn't in the correct format.");
    return sentence + QStringLiteral(" (") + message() + QLatin1Char(')');
}

CodingError CodingError::underKey(const QString& key) const {
    CodingError outer = *this;
    outer.codingPath_.prepend(key);
    return outer;
}

CodingError CodingError::atIndex(qsizetype index) const {
    CodingError outer = *this;
    outer.codingPath_.prepend(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    return outer;
}

}  // namespace cobaltine
