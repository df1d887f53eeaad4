/*
 * Codes the basic value types to and from JSON, carries unknown object members along, and holds
 * the parts of the object reader and writer that are not templates. Each decode first checks the
 * JSON kind, then the content, and reports failure as a returned CodingError. Callers add the
 * member name or array index as the error passes outwards, so the final error tells where in the
 * document it arose. Reader and writer share one rule: once an error is stored, it is kept and
 * later work is skipped.
 */
#include "CobaltineKit/Records/JSONCoding.h"

#include "CobaltineKit/Records/StoreCoder.h"

#include <cmath>
#include <limits>

namespace cobaltine {

QString describeJsonKind(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    // Undefined is what QJsonObject gives for an absent member, hence "nothing" rather than
    // "null".
    return QStringLiteral("nothing");
}

CodingError typeMismatch(const QString& expected, const QJsonValue& found) {
    return CodingError(CodingError::Kind::typeMismatch,
                       QStringLiteral("expected %1, found %2").arg(expected, describeJsonKind(found)));
}

std::optional<qint64> clampedInt64(double value) {
    if (std::isnan(value)) return std::nullopt;
    // 2^63 is exact as a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;
    // The tests differ because the range is lopsided: 2^63 is one above the largest qint64 and
    // must be clamped, while -2^63 is itself a valid qint64 and may be converted. The final cast
    // drops any fraction towards zero, so -2.9 gives -2.
    if (value >= limit) return std::numeric_limits<qint64>::max();
    if (value < -limit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

JsonResult<QString> JsonCoding<QString>::decode(const QJsonValue& value) {
    if (!value.isString()) return typeMismatch(QStringLiteral("a string"), value);
    return value.toString();
}

JsonResult<bool> JsonCoding<bool>::decode(const QJsonValue& value) {
    if (!value.isBool()) return typeMismatch(QStringLiteral("a boolean"), value);
    return value.toBool();
}

JsonResult<double> JsonCoding<double>::decode(const QJsonValue& value) {
    if (!value.isDouble()) return typeMismatch(QStringLiteral("a number"), value);
    return value.toDouble();
}

JsonResult<QJsonValue> JsonCoding<double>::encode(double value) {
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value))
        return CodingError(CodingError::Kind::invalidValue, QStringLiteral("the number %1 is not finite").arg(value));
    return QJsonValue(value);
}

JsonResult<qint64> JsonCoding<qint64>::decode(const QJsonValue& value) {
    if (!value.isDouble()) return typeMismatch(QStringLiteral("an integer"), value);
    const double number = value.toDouble();
    // 3.0 passes and 3.5 fails. NaN fails too, since it differs from itself, so clampedInt64 below
    // always has a value to dereference.
    if (std::trunc(number) != number)
        return CodingError(CodingError::Kind::dataCorrupted,
                           QStringLiteral("%1 is not an integer").arg(number, 0, 'g', 17));
    // Qt keeps integer literals that fit exactly; anything else is clamped into range.
    const qint64 exact = value.toInteger(0);
    // Zero doubles as the "does not fit" answer of toInteger, so `number` tells the two apart.
    // 9007199254740993 comes back exact although a double cannot hold it; 1e19 gives 0 with a
    // nonzero number and is clamped to 9223372036854775807.
    if (exact != 0 || number == 0) return exact;
    return *clampedInt64(number);
}

JsonResult<QUuid> JsonCoding<QUuid>::decode(const QJsonValue& value) {
    if (!value.isString()) return typeMismatch(QStringLiteral("a UUID string"), value);
    if (auto uuid = parseUuid(value.toString())) return *uuid;
    return CodingError(CodingError::Kind::dataCorrupted, QStringLiteral("\"%1\" is not a UUID").arg(value.toString()));
}

JsonResult<QJsonValue> JsonCoding<QUuid>::encode(const QUuid& value) { return QJsonValue(formatUuid(value)); }

JsonResult<QDateTime> JsonCoding<QDateTime>::decode(const QJsonValue& value) {
    if (!value.isString()) return typeMismatch(QStringLiteral("a date string"), value);
    if (auto date = parseStoreDate(value.toString())) return *date;
    return CodingError(
        CodingError::Kind::dataCorrupted,
        QStringLiteral("\"%1\" is not an ISO 8601 date with whole seconds and a time zone").arg(value.toString()));
}

JsonResult<QJsonValue> JsonCoding<QDateTime>::encode(const QDateTime& value) {
    if (auto text = formatStoreDate(value)) return QJsonValue(*text);
    return CodingError(CodingError::Kind::invalidValue, QStringLiteral("the date cannot be written"));
}

JsonResult<JSONValue::Object> decodeExtraKeys(const QSet<QString>& knownKeys, const QJsonObject& object) {
    JSONValue::Object extra;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (knownKeys.contains(it.key())) continue;
        auto value = JSONValue::fromJson(it.value());
        // One unreadable member fails the whole set, so a record is not loaded with part of its
        // unknown data missing.
        if (!value) return value.error().underKey(it.key());
        extra.insert(it.key(), std::move(value).value());
    }
    return extra;
}

std::optional<CodingError> encodeExtraKeys(const JSONValue::Object& extra, QJsonObject& object) {
    for (auto it = extra.cbegin(); it != extra.cend(); ++it) {
        auto value = it.value().toJson();
        if (!value) return value.error().underKey(it.key());
        // insert replaces a member of the same name, so this has to run before the record's own
        // fields are written. After a failure, entries inserted earlier stay in `object`.
        object.insert(it.key(), std::move(value).value());
    }
    return std::nullopt;
}

JsonObjectReader::JsonObjectReader(const QJsonValue& value) {
    if (value.isObject())
        m_object = value.toObject();
    else
        m_error = typeMismatch(QStringLiteral("an object"), value);
}

bool JsonObjectReader::has(const DynamicKey& key) const {
    // Looks only at the object, not at the stored error; a reader built from a non-object has an
    // empty one and answers false.
    const QJsonValue member = m_object.value(key.stringValue);
    return !member.isUndefined() && !member.isNull();
}

JSONValue::Object JsonObjectReader::extraKeys(const QSet<QString>& knownKeys) {
    if (m_error) return {};
    auto extra = decodeExtraKeys(knownKeys, m_object);
    if (!extra) {
        fail(extra.error());
        return {};
    }
    return std::move(extra).value();
}

void JsonObjectReader::fail(CodingError error) {
    // Later failures are ignored, so the error reported is the first in reading order.
    if (!m_error) m_error = std::move(error);
}

void JsonObjectWriter::putExtra(const JSONValue::Object& extra) {
    if (!m_error) m_error = encodeExtraKeys(extra, m_object);
}

}  // namespace cobaltine
