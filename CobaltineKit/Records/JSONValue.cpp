/*
 * Holds any JSON value as a tree, converts it from and to Qt's JSON types, and compares two such
 * trees. Conversion in both directions recurses through arrays and objects, and the first child
 * that fails ends it, with its index or name added at each level on the way out. The kind field
 * decides which of the other fields counts, so accessors, writing and comparison look at it first.
 * Strings and member names that differ only in Unicode composition compare as equal.
 */
#include "CobaltineKit/Records/JSONValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace cobaltine {

namespace {

const JSONValue::Array& emptyArray() {
    // The accessors return references, so the empty result needs an object that outlives the call.
    static const JSONValue::Array empty;
    return empty;
}

const JSONValue::Object& emptyObject() {
    static const JSONValue::Object empty;
    return empty;
}

// Object members keyed by their canonical (NFC) names; used only when the exact names differ.
JSONValue::Object canonicalMembers(const JSONValue::Object& object) {
    // Two names with the same normalized form collapse into one entry, and the one visited last
    // wins.
    JSONValue::Object canonical;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        canonical.insert(it.key().normalized(QString::NormalizationForm_C), it.value());
    return canonical;
}

bool sameMembers(const JSONValue::Object& a, const JSONValue::Object& b) {
    // The first pass compares by exact name and spares the usual case any normalizing. Only a
    // missing name or a different size leads to the second pass, where "é" as one code point
    // matches "e" plus a combining accent. A size difference cannot settle it alone, because names
    // may collapse when normalized.
    if (a.size() == b.size()) {
        bool namesMatch = true;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            auto other = b.constFind(it.key());
            if (other == b.cend()) {
                namesMatch = false;
                break;
            }
            // A shared exact name with different values settles the result without the second
            // pass.
            if (!(it.value() == other.value())) return false;
        }
        if (namesMatch) return true;
    }
    const JSONValue::Object ca = canonicalMembers(a);
    const JSONValue::Object cb = canonicalMembers(b);
    if (ca.size() != cb.size()) return false;
    for (auto it = ca.cbegin(); it != ca.cend(); ++it) {
        auto other = cb.constFind(it.key());
        if (other == cb.cend() || !(it.value() == other.value())) return false;
    }
    return true;
}

}  // namespace

bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

JSONValue JSONValue::boolean(bool value) {
    JSONValue v;
    v.m_kind = Kind::boolean;
    v.m_bool = value;
    return v;
}

JSONValue JSONValue::number(double value) {
    JSONValue v;
    v.m_kind = Kind::number;
    v.m_number = value;
    return v;
}

JSONValue JSONValue::string(QString value) {
    JSONValue v;
    v.m_kind = Kind::string;
    v.m_string = std::move(value);
    return v;
}

JSONValue JSONValue::array(Array value) {
    JSONValue v;
    v.m_kind = Kind::array;
    // The elements are const behind a shared pointer, so copies can share one array without one
    // changing under another.
    v.m_array = std::make_shared<const Array>(std::move(value));
    return v;
}

JSONValue JSONValue::object(Object value) {
    JSONValue v;
    v.m_kind = Kind::object;
    v.m_object = std::make_shared<const Object>(std::move(value));
    return v;
}

const QString& JSONValue::toString() const {
    static const QString empty;
    // A value of another kind gives an empty string, so a caller who must tell the two apart has
    // to check the kind.
    return m_kind == Kind::string ? m_string : empty;
}

const JSONValue::Array& JSONValue::toArray() const { return m_kind == Kind::array ? *m_array : emptyArray(); }

const JSONValue::Object& JSONValue::toObject() const { return m_kind == Kind::object ? *m_object : emptyObject(); }

JsonResult<JSONValue> JSONValue::fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null: return JSONValue();
    case QJsonValue::Bool: return boolean(value.toBool());
    // Integers beyond 2^53 can lose their last digits here: 9007199254740993 becomes
    // 9007199254740992.
    case QJsonValue::Double:
        // Qt keeps integers exact as 64-bit integers; the value model is a double.
        return number(value.toDouble());
    case QJsonValue::String: return string(value.toString());
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (qsizetype i = 0; i < source.size(); ++i) {
            auto element = fromJson(source.at(i));
            // For a bad third element of member "list", index 2 is added here and "list" by the
            // enclosing object's call.
            if (!element) return element.error().atIndex(i);
            elements.append(std::move(element).value());
        }
        return array(std::move(elements));
    }
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            auto member = fromJson(it.value());
            if (!member) return member.error().underKey(it.key());
            members.insert(it.key(), std::move(member).value());
        }
        return object(std::move(members));
    }
    case QJsonValue::Undefined: break;
    }
    // Reached for Undefined only, which is how an absent member looks; JSON null has already
    // returned as a value of its own.
    return CodingError(CodingError::Kind::typeMismatch, QStringLiteral("expected a JSON value, found nothing"));
}

JsonResult<QJsonValue> JSONValue::toJson() const {
    switch (m_kind) {
    case Kind::null: return QJsonValue(QJsonValue::Null);
    case Kind::boolean: return QJsonValue(m_bool);
    case Kind::number:
        // A single NaN or infinity anywhere in the tree makes the whole conversion fail.
        if (!std::isfinite(m_number))
            return CodingError(CodingError::Kind::invalidValue,
                               QStringLiteral("the number %1 is not finite").arg(m_number));
        return QJsonValue(m_number);
    case Kind::string: return QJsonValue(m_string);
    case Kind::array: {
        QJsonArray target;
        for (qsizetype i = 0; i < m_array->size(); ++i) {
            auto element = m_array->at(i).toJson();
            if (!element) return element.error().atIndex(i);
            target.append(element.value());
        }
        return QJsonValue(target);
    }
    case Kind::object: {
        QJsonObject target;
        for (auto it = m_object->cbegin(); it != m_object->cend(); ++it) {
            auto member = it.value().toJson();
            if (!member) return member.error().underKey(it.key());
            target.insert(it.key(), member.value());
        }
        return QJsonValue(target);
    }
    }
    return QJsonValue(QJsonValue::Null);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    // No conversion between kinds takes place: the number 1 and the string "1" are different.
    if (a.m_kind != b.m_kind) return false;
    switch (a.m_kind) {
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::boolean: return a.m_bool == b.m_bool;
    case JSONValue::Kind::number: return a.m_number == b.m_number;
    case JSONValue::Kind::string: return canonicallyEqual(a.m_string, b.m_string);
    case JSONValue::Kind::array:
        return *a.m_array == *b.m_array;  // no identity shortcut: a NaN inside never equals itself
    case JSONValue::Kind::object: return sameMembers(*a.m_object, *b.m_object);
    }
    return false;
}

}  // namespace cobaltine
