/*
 * Builds coding errors and their texts. An error starts at the failing value and gains one path
 * part per enclosing level, through underKey or atIndex, each returning a longer copy; pathText
 * joins the parts and the message texts build on it.
 */
#include "CobaltineKit/Records/CodingError.h"

namespace cobaltine {

namespace {

// Keys may be raw views of literals (see DynamicKey); an error owns copies of its text.
QString ownedCopy(const QString& text) { return QString(text.constData(), text.size()); }

}  // namespace

CodingError::CodingError(Kind kind, QString description, QStringList codingPath)
    : m_kind(kind), m_description(std::move(description)) {
    // A plain QString copy would still point at the caller's characters when the key is a raw
    // view, so each part is copied in full.
    for (const QString& part : codingPath) m_codingPath.append(ownedCopy(part));
}

QString CodingError::pathText() const {
    QString text;
    for (const QString& part : m_codingPath) {
        // A dot goes only between a part and a following name: after "consoles", "[2]" is added
        // directly, then "frame" gets a dot.
        if (!text.isEmpty() && !part.startsWith(QLatin1Char('['))) text += QLatin1Char('.');
        text += part;
    }
    return text;
}

QString CodingError::message() const {
    const QString path = pathText();
    return path.isEmpty() ? m_description : path + QStringLiteral(": ") + m_description;
}

QString CodingError::localizedDescription() const {
    const QString sentence =
        isDecodingError() ? QStringLiteral("The data couldn't be read because it isn't in the correct format.")
                          : QStringLiteral("The data couldn't be written because it isn't in the correct format.");
    return sentence + QStringLiteral(" (") + message() + QLatin1Char(')');
}

CodingError CodingError::underKey(const QString& key) const {
    CodingError outer = *this;
    outer.m_codingPath.prepend(ownedCopy(key));
    return outer;
}

CodingError CodingError::atIndex(qsizetype index) const {
    CodingError outer = *this;
    // This text is newly built and owns its characters, so it needs no ownedCopy.
    outer.m_codingPath.prepend(QLatin1Char('[') + QString::number(index) + QLatin1Char(']'));
    return outer;
}

}  // namespace cobaltine
