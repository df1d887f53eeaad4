#include "CobaltineKit/Records/JSONValue.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace cobaltine {

namespace {

const JSONValue::Array& emptyArray() {
    static const JSONValue::Array empty;
    return empty;
}

const JSONValue::Object& emptyObject() {
    static const JSONValue::Object empty;
    return empty;
}

// Object members keyed by their canonical (NFC) names; used only when the exact names differ.
JSONValue::Object canonicalMembers(const JSONValue::Object& object) {
    JSONValue::Object canonical;
    for (auto it = object.cbegin(); it != object.cend(); ++it)
        canonical.insert(it.key().normalized(QString::NormalizationForm_C), it.value());
    return canonical;
}

bool sameMembers(const JSONValue::Object& a, const JSONValue::Object& b) {
    if (a.size() == b.size()) {
        bool namesMatch = true;
        for (auto it = a.cbegin(); it != a.cend(); ++it) {
            auto other = b.constFind(it.key());
            if (other == b.cend()) {
                namesMatch = false;
                break;
            }
            if (!(it.value() == other.value()))
                return false;
        }
        if (namesMatch)
            return true;
    }
    const JSONValue::Object ca = canonicalMembers(a);
    const JSONValue::Object cb = canonicalMembers(b);
    if (ca.size() != cb.size())
        return false;
    for (auto it = ca.cbegin(); it != ca.cend(); ++it) {
        auto other = cb.constFind(it.key());
        if (other == cb.cend() || !(it.value() == other.value()))
            return false;
    }
    return true;
}

}  // namespace

bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

JSONValue JSONValue::boolean(bool value) {
    JSONValue v;
    v.kind_ = Kind::Bool;
    v.bool_ = value;
    return v;
}

JSONValue JSONValue::number(double value) {
    JSONValue v;
    v.kind_ = Kind::Number;
    v.number_ = value;
    return v;
}

JSONValue JSONValue::string(QString value) {
    JSONValue v;
    v.kind_ = Kind::String;
    v.string_ = std::move(value);
    return v;
}

JSONValue JSONValue::array(Array value) {
    JSONValue v;
    v.kind_ = Kind::Array;
    v.array_ = std::make_shared<const Array>(std::move(value));
    return v;
}

JSONValue JSONValue::object(Object value) {
    JSONValue v;
    v.kind_ = Kind::Object;
    v.object_ = std::make_shared<const Object>(std::move(value));
    return v;
}

const QString& JSONValue::toString() const {
    static const QString empty;
    return kind_ == Kind::String ? string_ : empty;
}

const JSONValue::Array& JSONValue::toArray() const {
    return kind_ == Kind::Array ? *array_ : emptyArray();
}

const JSONValue::Object& JSONValue::toObject() const {
    return kind_ == Kind::Object ? *object_ : emptyObject();
}

JsonResult<JSONValue> JSONValue::fromJson(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return JSONValue();
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double:
        // Qt keeps integers exact as 64-bit integers; the value model is a double.
        return number(value.toDouble());
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array: {
        const QJsonArray source = value.toArray();
        Array elements;
        elements.reserve(source.size());
        for (qsizetype i = 0; i < source.size(); ++i) {
            auto element = fromJson(source.at(i));
            if (!element)
                return element.error().atIndex(i);
            elements.append(std::move(element).value());
        }
        return array(std::move(elements));
    }
    case QJsonValue::Object: {
        const QJsonObject source = value.toObject();
        Object members;
        for (auto it = source.constBegin(); it != source.constEnd(); ++it) {
            auto member = fromJson(it.value());
            if (!member)
                return member.error().underKey(it.key());
            members.insert(it.key(), std::move(member).value());
        }
        return object(std::move(members));
    }
    case QJsonValue::Undefined:
        break;
    }
    return CodingError(CodingError::Kind::typeMismatch, QStringLiteral("expected a JSON value, found nothing"));
}

JsonResult<QJsonValue> JSONValue::toJson() const {
    switch (kind_) {
    case Kind::Null:
        return QJsonValue(QJsonValue::Null);
    case Kind::Bool:
        return QJsonValue(bool_);
    case Kind::Number:
        if (!std::isfinite(number_))
            return CodingError(CodingError::Kind::invalidValue,
                               QStringLiteral("the number %1 is not finite").arg(number_));
        return QJsonValue(number_);
    case Kind::String:
        return QJsonValue(string_);
    case Kind::Array: {
        QJsonArray target;
        for (qsizetype i = 0; i < array_->size(); ++i) {
            auto element = array_->at(i).toJson();
            if (!element)
                return element.error().atIndex(i);
            target.append(element.value());
        }
        return QJsonValue(target);
    }
    case Kind::Object: {
        QJsonObject target;
        for (auto it = object_->cbegin(); it != object_->cend(); ++it) {
            auto member = it.value().toJson();
            if (!member)
                return member.error().underKey(it.key());
            target.insert(it.key(), member.value());
        }
        return QJsonValue(target);
    }
    }
    return QJsonValue(QJsonValue::Null);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case JSONValue::Kind::Null:
        return true;
    case JSONValue::Kind::Bool:
        return a.bool_ == b.bool_;
    case JSONValue::Kind::Number:
        return a.number_ == b.number_;
    case JSONValue::Kind::String:
        return canonicallyEqual(a.string_, b.string_);
    case JSONValue::Kind::Array:
        return *a.array_ == *b.array_;  // no identity shortcut: a NaN inside never equals itself
    case JSONValue::Kind::Object:
        return sameMembers(*a.object_, *b.object_);
    }
    return false;
}

}  // namespace cobaltine
