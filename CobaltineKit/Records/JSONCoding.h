#pragma once

// How records of the data folder read and write their JSON objects.
//
// Every record type T offers
//     static JsonResult<T> fromJson(const QJsonValue& value);
//     JsonResult<QJsonObject> toJson() const;
// and builds them from a JsonObjectReader / JsonObjectWriter, which read and write members by name
// (DynamicKey), stop at the first failure and put the member's name in front of a nested error.
//
// Records that keep the members they do not know hold them in `extra` (decodeExtraKeys /
// encodeExtraKeys). Arrays that a newer version may extend are read element by element
// (decodeLossy): elements that cannot be read are handed back as raw JSON for the owner to keep.
//
// Records are read straight from Qt's parsed QJsonValue; JSONValue holds only what a record does
// not understand. Name keys with UTF-16 literals (u"name") so that no key text is copied.
// Bytes in and out go through storeDecoder() and storeEncoder() (StoreCoder.h).

#include "CobaltineKit/Records/CodingError.h"
#include "CobaltineKit/Records/JSONValue.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QStringView>
#include <QUuid>

#include <array>
#include <optional>
#include <type_traits>

namespace cobaltine {

// Stored enumerations are coded as their raw value strings. Each enumeration specialises
// fromRawValue (exact, case-sensitive match; none for any other text) and overloads rawValue.
template <typename E>
std::optional<E> fromRawValue(QStringView raw);

// The case among `cases` whose rawValue is `raw`: the usual body of a fromRawValue specialisation.
template <typename E, std::size_t N>
std::optional<E> matchRawValue(const std::array<E, N>& cases, QStringView raw) {
    for (E candidate : cases)
        if (rawValue(candidate) == raw) return candidate;
    return std::nullopt;
}

// "a string", "a number", "null", ... for error messages.
QString describeJsonKind(const QJsonValue& value);
CodingError typeMismatch(const QString& expected, const QJsonValue& found);

// A double clamped into qint64's range before it becomes one (none for NaN): conversion of an
// out-of-range double is undefined behaviour.
std::optional<qint64> clampedInt64(double value);

// How one C++ type is coded as a JSON value. The primary template serves records (fromJson/toJson).
template <typename T>
struct JsonCoding {
    static JsonResult<T> decode(const QJsonValue& value) { return T::fromJson(value); }
    static JsonResult<QJsonValue> encode(const T& value) {
        auto object = value.toJson();
        if (!object) return object.error();
        return QJsonValue(std::move(object).value());
    }
};

template <>
struct JsonCoding<QString> {
    static JsonResult<QString> decode(const QJsonValue& value);
    static JsonResult<QJsonValue> encode(const QString& value) { return QJsonValue(value); }
};

template <>
struct JsonCoding<bool> {
    static JsonResult<bool> decode(const QJsonValue& value);
    static JsonResult<QJsonValue> encode(bool value) { return QJsonValue(value); }
};

// Any JSON number; fails on writing a number that is not finite.
template <>
struct JsonCoding<double> {
    static JsonResult<double> decode(const QJsonValue& value);
    static JsonResult<QJsonValue> encode(double value);
};

// A JSON number without a fractional part; integers too large for qint64 are clamped.
template <>
struct JsonCoding<qint64> {
    static JsonResult<qint64> decode(const QJsonValue& value);
    static JsonResult<QJsonValue> encode(qint64 value) { return QJsonValue(value); }
};

// Canonical 8-4-4-4-12 text, read in either case, written in upper case.
template <>
struct JsonCoding<QUuid> {
    static JsonResult<QUuid> decode(const QJsonValue& value);
    static JsonResult<QJsonValue> encode(const QUuid& value);
};

// ISO 8601 text in UTC with whole seconds (see StoreCoder.h for the accepted forms).
template <>
struct JsonCoding<QDateTime> {
    static JsonResult<QDateTime> decode(const QJsonValue& value);
    static JsonResult<QJsonValue> encode(const QDateTime& value);
};

template <>
struct JsonCoding<JSONValue> {
    static JsonResult<JSONValue> decode(const QJsonValue& value) { return JSONValue::fromJson(value); }
    static JsonResult<QJsonValue> encode(const JSONValue& value) { return value.toJson(); }
};

template <typename E>
requires std::is_enum_v<E>
struct JsonCoding<E> {
    static JsonResult<E> decode(const QJsonValue& value) {
        if (!value.isString()) return typeMismatch(QStringLiteral("a string"), value);
        const QString raw = value.toString();
        if (auto result = fromRawValue<E>(raw)) return *result;
        return CodingError(CodingError::Kind::dataCorrupted,
                           QStringLiteral("\"%1\" is not one of the known values").arg(raw));
    }
    static JsonResult<QJsonValue> encode(E value) { return QJsonValue(rawValue(value)); }
};

// A JSON array whose every element must read.
template <typename T>
struct JsonCoding<QList<T>> {
    static JsonResult<QList<T>> decode(const QJsonValue& value) {
        if (!value.isArray()) return typeMismatch(QStringLiteral("an array"), value);
        const QJsonArray array = value.toArray();
        QList<T> result;
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size(); ++i) {
            auto element = JsonCoding<T>::decode(array.at(i));
            if (!element) return element.error().atIndex(i);
            result.append(std::move(element).value());
        }
        return result;
    }
    static JsonResult<QJsonValue> encode(const QList<T>& values) {
        QJsonArray array;
        for (qsizetype i = 0; i < values.size(); ++i) {
            auto element = JsonCoding<T>::encode(values.at(i));
            if (!element) return element.error().atIndex(i);
            array.append(std::move(element).value());
        }
        return QJsonValue(array);
    }
};

// One element of a lenient array: the element read as a T, or else the element as raw JSON.
// Both are empty only for an element that is not even a JSON value. Reading never fails.
template <typename T>
struct Lossy {
    std::optional<T> value;
    std::optional<JSONValue> raw;

    static Lossy read(const QJsonValue& element) {
        Lossy lossy;
        if (auto decoded = JsonCoding<T>::decode(element)) {
            lossy.value = std::move(decoded).value();
        } else if (auto rawValue = JSONValue::fromJson(element)) {
            lossy.raw = std::move(rawValue).value();
        }
        return lossy;
    }
};

// Every member of `object` whose name is not in `knownKeys` (exact, case-sensitive), as raw JSON.
JsonResult<JSONValue::Object> decodeExtraKeys(const QSet<QString>& knownKeys, const QJsonObject& object);
// Writes every entry of `extra` into `object` under its own name. Returns the failure, if any.
std::optional<CodingError> encodeExtraKeys(const JSONValue::Object& extra, QJsonObject& object);

// Reads member `key` as a lenient array of T: absent or null gives an empty list; present and not
// an array fails. Readable elements come back in order; the others are appended, in order, to `raws`.
template <typename T>
JsonResult<QList<T>> decodeLossy(const DynamicKey& key, const QJsonObject& object, QList<JSONValue>& raws) {
    const QJsonValue member = object.value(key.stringValue);
    if (member.isUndefined() || member.isNull()) return QList<T>();
    if (!member.isArray()) return typeMismatch(QStringLiteral("an array"), member).underKey(key.stringValue);
    const QJsonArray array = member.toArray();
    QList<T> values;
    values.reserve(array.size());
    for (const QJsonValue& element : array) {
        Lossy<T> lossy = Lossy<T>::read(element);
        if (lossy.value)
            values.append(std::move(*lossy.value));
        else if (lossy.raw)
            raws.append(std::move(*lossy.raw));
    }
    return values;
}

// Writes member `key` (always, [] when both lists are empty): the records, then the raw items.
template <typename T>
std::optional<CodingError> encodeLossy(const QList<T>& records, const QList<JSONValue>& raws, const DynamicKey& key,
                                       QJsonObject& object) {
    QJsonArray array;
    qsizetype index = 0;
    for (const T& record : records) {
        auto element = JsonCoding<T>::encode(record);
        if (!element) return element.error().atIndex(index).underKey(key.stringValue);
        array.append(std::move(element).value());
        ++index;
    }
    for (const JSONValue& raw : raws) {
        auto element = raw.toJson();
        if (!element) return element.error().atIndex(index).underKey(key.stringValue);
        array.append(std::move(element).value());
        ++index;
    }
    object.insert(key.stringValue, array);
    return std::nullopt;
}

// Reads the members of one JSON object by name. The first failure is kept and every later read
// is skipped (returning a default), so a reader can be written straight down:
//
//     JsonObjectReader in(value);
//     BoardRect rect;
//     rect.x = in.required<double>("x");
//     ...
//     rect.extra = in.extraKeys(knownKeys());
//     return in.finish(std::move(rect));
class JsonObjectReader {
public:
    // Fails when `value` is not a JSON object.
    explicit JsonObjectReader(const QJsonValue& value);

    bool ok() const { return !m_error; }
    const std::optional<CodingError>& error() const { return m_error; }
    const QJsonObject& object() const { return m_object; }

    // Whether the member is present and not null.
    bool has(const DynamicKey& key) const;

    // Present, not null and readable; otherwise the read fails.
    template <typename T>
    T required(const DynamicKey& key) {
        if (m_error) return T{};
        const QJsonValue member = m_object.value(key.stringValue);
        if (member.isUndefined()) {
            fail(CodingError(CodingError::Kind::keyNotFound, QStringLiteral("required member is missing"),
                             {key.stringValue}));
            return T{};
        }
        if (member.isNull()) {
            fail(CodingError(CodingError::Kind::valueNotFound, QStringLiteral("required member is null"),
                             {key.stringValue}));
            return T{};
        }
        return decodeMember<T>(key, member).value_or(T{});
    }

    // Absent or null gives none; present and unreadable fails the read.
    template <typename T>
    std::optional<T> optional(const DynamicKey& key) {
        if (m_error) return std::nullopt;
        const QJsonValue member = m_object.value(key.stringValue);
        if (member.isUndefined() || member.isNull()) return std::nullopt;
        return decodeMember<T>(key, member);
    }

    // Any problem gives none; never fails the read.
    template <typename T>
    std::optional<T> lenient(const DynamicKey& key) const {
        if (m_error) return std::nullopt;
        auto decoded = JsonCoding<T>::decode(m_object.value(key.stringValue));
        if (!decoded) return std::nullopt;
        return std::move(decoded).value();
    }

    // decodeLossy over this object.
    template <typename T>
    QList<T> lossyList(const DynamicKey& key, QList<JSONValue>& raws) {
        if (m_error) return {};
        auto values = decodeLossy<T>(key, m_object, raws);
        if (!values) {
            fail(values.error());
            return {};
        }
        return std::move(values).value();
    }

    // decodeExtraKeys over this object.
    JSONValue::Object extraKeys(const QSet<QString>& knownKeys);

    void fail(CodingError error);

    template <typename T>
    JsonResult<T> finish(T value) const {
        if (m_error) return *m_error;
        return value;
    }

private:
    template <typename T>
    std::optional<T> decodeMember(const DynamicKey& key, const QJsonValue& member) {
        auto decoded = JsonCoding<T>::decode(member);
        if (!decoded) {
            fail(decoded.error().underKey(key.stringValue));
            return std::nullopt;
        }
        return std::move(decoded).value();
    }

    QJsonObject m_object;
    std::optional<CodingError> m_error;
};

// Writes the members of one JSON object by name; keeps the first failure and skips later writes.
// Call putExtra first: a record's own fields then stand over any `extra` entry of the same name.
class JsonObjectWriter {
public:
    void putExtra(const JSONValue::Object& extra);

    template <typename T>
    void put(const DynamicKey& key, const T& value) {
        if (m_error) return;
        auto encoded = JsonCoding<T>::encode(value);
        if (!encoded) {
            m_error = encoded.error().underKey(key.stringValue);
            return;
        }
        m_object.insert(key.stringValue, std::move(encoded).value());
    }

    // None is written as JSON null.
    template <typename T>
    void putOrNull(const DynamicKey& key, const std::optional<T>& value) {
        if (value)
            put(key, *value);
        else if (!m_error)
            m_object.insert(key.stringValue, QJsonValue(QJsonValue::Null));
    }

    // None leaves the member out.
    template <typename T>
    void putIfPresent(const DynamicKey& key, const std::optional<T>& value) {
        if (value) put(key, *value);
    }

    // encodeLossy into this object.
    template <typename T>
    void putLossy(const DynamicKey& key, const QList<T>& records, const QList<JSONValue>& raws) {
        if (!m_error) m_error = encodeLossy(records, raws, key, m_object);
    }

    JsonResult<QJsonObject> finish() const {
        if (m_error) return *m_error;
        return m_object;
    }

private:
    QJsonObject m_object;
    std::optional<CodingError> m_error;
};

}  // namespace cobaltine
