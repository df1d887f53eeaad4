#pragma once

// Helpers for tests of the stored records: JSON text in, records and JSON values out.

#include "CobaltineKit/Records/JSONCoding.h"
#include "CobaltineKit/Records/StoreCoder.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace cobaltine::testing {

inline QJsonValue parseJson(const QByteArray& text) {
    auto parsed = storeDecoder().parse(text);
    if (!parsed) {
        ADD_FAILURE() << "not JSON: " << parsed.error().message().toStdString() << "\n" << text.toStdString();
        return {};
    }
    return parsed.value();
}

inline JSONValue jsonValue(const QByteArray& text) {
    auto value = JSONValue::fromJson(parseJson(text));
    EXPECT_TRUE(value.ok());
    return value.ok() ? value.value() : JSONValue();
}

// Decodes `text` as a T, failing the test when that fails.
template <typename T>
T decoded(const QByteArray& text) {
    auto result = JsonCoding<T>::decode(parseJson(text));
    if (!result) {
        ADD_FAILURE() << "decoding failed: " << result.error().message().toStdString();
        return T{};
    }
    return std::move(result).value();
}

// The error of decoding `text` as a T (an empty one, with a test failure, when it decodes).
template <typename T>
CodingError decodeError(const QByteArray& text) {
    auto result = JsonCoding<T>::decode(parseJson(text));
    if (result) {
        ADD_FAILURE() << "decoded, but should have failed: " << text.toStdString();
        return CodingError(CodingError::Kind::dataCorrupted, {});
    }
    return result.error();
}

// `value` encoded and read back as a generic JSON value.
template <typename T>
JSONValue encodedValue(const T& value) {
    auto json = JsonCoding<T>::encode(value);
    if (!json) {
        ADD_FAILURE() << "encoding failed: " << json.error().message().toStdString();
        return {};
    }
    return JSONValue::fromJson(json.value()).value();
}

inline QByteArray readFixture(const QString& name) {
    QFile file(QStringLiteral(MIRVEL_FIXTURES_DIR "/records/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

}  // namespace cobaltine::testing

// Readable failure output for JSON values.
namespace cobaltine {
inline void PrintTo(const JSONValue& value, std::ostream* os) {
    auto json = value.toJson();
    *os << (json ? storeEncoder().encodeValue(json.value()).value().toStdString() : std::string("<non-finite>"));
}
}  // namespace cobaltine
