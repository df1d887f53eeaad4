#pragma once

#include "CobaltineKit/Records/CodingError.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

namespace cobaltine {

// Any JSON value, kept as a value (not as text) so that members a record does not know survive a
// load and a save. Every JSON number is a 64-bit float, also when the file wrote an integer that
// the JSON library could have kept exact; booleans are never numbers and numbers never booleans.
//
// Equality: same case and equal payloads. Numbers compare as doubles (NaN never equals anything,
// 0 equals -0); strings and member names compare by Unicode canonical equivalence; objects compare
// whatever their member order, arrays element by element in order. No hashing, no ordering.
//
// Copies are cheap: arrays and objects are shared and never changed after construction.
class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };
    using Array = QList<JSONValue>;
    using Object = QMap<QString, JSONValue>;

    JSONValue() = default;  // null

    static JSONValue boolean(bool value);
    static JSONValue number(double value);
    static JSONValue string(QString value);
    static JSONValue array(Array value);
    static JSONValue object(Object value);
    static JSONValue null() { return {}; }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::null; }

    // The payload; a neutral value (false, 0, empty) when the case differs.
    bool toBool() const { return m_kind == Kind::boolean && m_bool; }
    double toNumber() const { return m_kind == Kind::number ? m_number : 0.0; }
    const QString& toString() const;
    const Array& toArray() const;
    const Object& toObject() const;

    // Fails only for a value that is none of the six kinds (QJsonValue::Undefined).
    static JsonResult<JSONValue> fromJson(const QJsonValue& value);
    // Fails on a number that is not finite: JSON has no form for it.
    JsonResult<QJsonValue> toJson() const;

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    Kind m_kind = Kind::null;
    bool m_bool = false;
    double m_number = 0.0;
    QString m_string;
    std::shared_ptr<const Array> m_array;
    std::shared_ptr<const Object> m_object;
};

// Whether two texts are canonically equivalent (the same text in NFC).
bool canonicallyEqual(const QString& a, const QString& b);

// The key through which records read and write their members: a member name, any string at all.
// It never stands for an array position.
struct DynamicKey {
    QString stringValue;

    DynamicKey(QString name) : stringValue(std::move(name)) {}
    DynamicKey(const char* name) : stringValue(QString::fromUtf8(name)) {}
    // A UTF-16 string literal (u"name") is used in place, without a copy: records name their keys
    // this way. Only for literals: the text must outlive every copy of the key.
    template <std::size_t N>
    DynamicKey(const char16_t (&name)[N])
        : stringValue(QString::fromRawData(reinterpret_cast<const QChar*>(name), qsizetype(N - 1))) {}

    std::optional<int> intValue() const { return std::nullopt; }
    static std::optional<DynamicKey> fromIntValue(int) { return std::nullopt; }
};

}  // namespace cobaltine
