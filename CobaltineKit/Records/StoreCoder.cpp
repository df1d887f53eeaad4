/*
 * Turns JSON values into the bytes of a stored file and back, and converts dates and UUIDs to and
 * from their one text form. When encoding, a value is searched for numbers JSON cannot hold before
 * Qt writes it; when decoding, Qt reads the bytes and its error is turned into a CodingError.
 * Scalars take a detour through a one-element array in both directions. Dates are calculated as
 * whole seconds from the Unix epoch, with Julian day numbers linking them to calendar days.
 */
#include "CobaltineKit/Records/StoreCoder.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <cstdio>

namespace cobaltine {

namespace {

// The Julian day number of 1970-01-01; subtracting it makes that day number 0.
constexpr qint64 kUnixEpochJulianDay = 2440588;
constexpr qint64 kSecondsPerDay = 86400;

// Rounds down, where C++ division rounds towards zero: -1 / 1000 gives q = 0 with a remainder, the
// signs differ, and the result becomes -1. Instants before 1970 depend on this. `b` must not be 0.
qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Reads `count` decimal digits at `at`; -1 when any is not a digit.
int digits(QStringView text, qsizetype at, int count) {
    // The caller must have checked that `at + count` lies within the text.
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[at + i];
        // Compares with ASCII digits only, so digits of other scripts are refused.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The first number that is not finite, as an error at its path.
std::optional<CodingError> findNonFinite(const QJsonValue& value) {
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            return CodingError(CodingError::Kind::invalidValue, QStringLiteral("the number %1 is not finite").arg(d));
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Each level adds its own index or key as the recursion returns, so the path is built from
        // the innermost step outwards.
        for (qsizetype i = 0; i < array.size(); ++i)
            if (auto error = findNonFinite(array.at(i))) return error->atIndex(i);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            if (auto error = findNonFinite(it.value())) return error->underKey(it.key());
    }
    return std::nullopt;
}

// `offsetShift` is the number of bytes parse put in front of the caller's data; taking it off
// makes the offset count in that data, and never below 0.
CodingError notJson(const QJsonParseError& error, qsizetype offsetShift) {
    return CodingError(CodingError::Kind::dataCorrupted,
                       QStringLiteral("The given data was not valid JSON (%1 at offset %2).")
                           .arg(error.errorString())
                           .arg(qMax<qsizetype>(0, error.offset - offsetShift)));
}

}  // namespace

std::optional<QString> formatStoreDate(const QDateTime& date) {
    if (!date.isValid()) return std::nullopt;
    const qint64 seconds = floorDiv(date.toMSecsSinceEpoch(), 1000);
    // One second before the epoch gives day -1 and second 86399, which is 1969-12-31 at 23:59:59.
    const qint64 days = floorDiv(seconds, kSecondsPerDay);
    const qint64 secondOfDay = seconds - days * kSecondsPerDay;
    const QDate day = QDate::fromJulianDay(days + kUnixEpochJulianDay);
    // Keeps the year at four digits, so the text is exactly 20 characters and fits the buffer with
    // its terminator.
    if (!day.isValid() || day.year() < 1 || day.year() > 9999) return std::nullopt;
    char text[24];
    const int length =
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", day.year(), day.month(), day.day(),
                      int(secondOfDay / 3600), int(secondOfDay / 60 % 60), int(secondOfDay % 60));
    return QString::fromLatin1(text, length);
}

std::optional<QDateTime> parseStoreDate(QStringView text) {
    // YYYY-MM-DDTHH:MM:SS then Z (20 characters) or ±HH:MM (25 characters).
    if (text.size() != 20 && text.size() != 25) return std::nullopt;
    auto at = [&](qsizetype i, char c) { return text[i] == QLatin1Char(c); };
    // The length check above makes each of these positions, and those of the digits below, valid
    // to read.
    if (!at(4, '-') || !at(7, '-') || !at(10, 'T') || !at(13, ':') || !at(16, ':')) return std::nullopt;
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), dayOfMonth = digits(text, 8, 2);
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    // For month and day this refuses only non-digits; a month 13 or a 30 February is left to QDate
    // below. Second 60 is refused, so a leap second does not parse.
    if (year < 1 || month < 0 || dayOfMonth < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return std::nullopt;
    const QDate day(year, month, dayOfMonth);
    if (!day.isValid()) return std::nullopt;
    qint64 offsetSeconds = 0;
    if (text.size() == 20) {
        if (!at(19, 'Z')) return std::nullopt;
    } else {
        const bool plus = at(19, '+');
        if ((!plus && !at(19, '-')) || !at(22, ':')) return std::nullopt;
        const int offsetHours = digits(text, 20, 2), offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59) return std::nullopt;
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (plus ? 1 : -1);
    }
    // The offset is subtracted to reach UTC: 03:04:05+02:00 has an offset of 7200 seconds and
    // becomes 01:04:05Z.
    const qint64 seconds =
        (day.toJulianDay() - kUnixEpochJulianDay) * kSecondsPerDay + hour * 3600 + minute * 60 + second - offsetSeconds;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

QString formatUuid(const QUuid& uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> parseUuid(QStringView text) {
    if (text.size() != 36) return std::nullopt;
    // The shape is checked here because QUuid::fromString also takes other forms, such as text in
    // braces.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex) return std::nullopt;
    }
    return QUuid::fromString(text);
}

JsonResult<QByteArray> StoreEncoder::encodeValue(const QJsonValue& value) const {
    if (value.isUndefined())
        return CodingError(CodingError::Kind::invalidValue, QStringLiteral("there is no value to write"));
    // Runs before anything is written, so a failure yields an error and no partial bytes.
    if (auto error = findNonFinite(value)) return *error;
    // QJsonObject keeps its members sorted by name, and Qt's writer leaves "/" unescaped.
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    // A scalar: the one element of a compact array, without the brackets.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Compact output has no white space around the element, so cutting one byte at each end turns
    // [5] into 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

JsonResult<QJsonValue> StoreDecoder::parse(const QByteArray& data) const {
    // Skips JSON white space only to find the first significant byte; Qt is still given the whole
    // data, so its error offsets need no correction for the skipped part.
    qsizetype start = 0;
    while (start < data.size() &&
           (data[start] == ' ' || data[start] == '\t' || data[start] == '\n' || data[start] == '\r'))
        ++start;
    QJsonParseError error;
    if (start < data.size() && (data[start] == '{' || data[start] == '[')) {
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError) return notJson(error, 0);
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // Qt's reader takes only objects and arrays at the top level: read a scalar as a one-element array.
    const QJsonDocument document = QJsonDocument::fromJson('[' + data + ']', &error);
    if (error.error != QJsonParseError::NoError) return notJson(error, 1);
    // Brackets can make valid arrays out of text that is not one value: empty input becomes []
    // with size 0, and 1,2 becomes [1,2] with size 2. Both are reported as an illegal value at
    // offset 0, which is 1 less the added bracket.
    if (document.array().size() != 1) {
        error.error = QJsonParseError::IllegalValue;
        error.offset = 1;
        return notJson(error, 1);
    }
    return document.array().at(0);
}

const StoreEncoder& storeEncoder() {
    // Built on the first call; C++ guarantees that this happens once even when threads race for
    // it.
    static const StoreEncoder encoder;
    return encoder;
}

const StoreDecoder& storeDecoder() {
    static const StoreDecoder decoder;
    return decoder;
}

}  // namespace cobaltine
