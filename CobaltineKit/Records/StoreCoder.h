#pragma once

// The one JSON writer and the one JSON reader of the data folder.
//
// storeEncoder() writes pretty-printed JSON (four-space indent, one member per line), each
// object's members sorted by name, "/" written as is, dates as ISO 8601 in UTC with whole seconds
// ("2026-01-02T03:04:05Z"), UUIDs in upper case and enumerations as their raw strings. Writing
// fails on a number that is not finite, instead of writing null and losing the value.
//
// storeDecoder() reads any JSON text and decodes it into a record; dates must be
// "YYYY-MM-DDTHH:MM:SS" followed by "Z" or "+HH:MM"/"-HH:MM": a fraction of a second or a
// missing zone is rejected.
//
// Both are made once and never change, so any thread may use them at the same time.

#include "CobaltineKit/Records/JSONCoding.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

namespace cobaltine {

// The store's date text of `date` (converted to UTC, fraction of a second dropped); none for an
// invalid date or one outside the years 1 to 9999, which the form cannot hold.
std::optional<QString> formatStoreDate(const QDateTime& date);
// The instant (in UTC) of a date in the store's form; none for any other text.
std::optional<QDateTime> parseStoreDate(QStringView text);

// "0F8FAD5B-D9CB-469F-A165-70867728950E".
QString formatUuid(const QUuid& uuid);
// Canonical 8-4-4-4-12 hexadecimal text in either case, without braces; none otherwise.
std::optional<QUuid> parseUuid(QStringView text);

class StoreEncoder {
public:
    // The bytes of one JSON value, top-level scalars included.
    JsonResult<QByteArray> encodeValue(const QJsonValue& value) const;

    // The bytes of a record, a list of records or any type JsonCoding knows.
    template <typename T>
    JsonResult<QByteArray> encode(const T& value) const {
        auto json = JsonCoding<T>::encode(value);
        if (!json) return json.error();
        return encodeValue(json.value());
    }
};

class StoreDecoder {
public:
    // Any JSON text, a bare scalar at the top level included; fails on text that is not JSON.
    JsonResult<QJsonValue> parse(const QByteArray& data) const;

    template <typename T>
    JsonResult<T> decode(const QByteArray& data) const {
        auto json = parse(data);
        if (!json) return json.error();
        return JsonCoding<T>::decode(json.value());
    }
};

const StoreEncoder& storeEncoder();
const StoreDecoder& storeDecoder();

}  // namespace cobaltine
