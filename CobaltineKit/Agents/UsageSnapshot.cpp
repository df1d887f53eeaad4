/*
 * Turns the rate-limit part of a status-line object into usage windows, dropping an unusable entry
 * without giving up on the others. Parsing walks the JSON and hands each window object to one
 * reader, which insists on a percentage but accepts a missing reset time. Reset times arrive as
 * epoch seconds or as date-time text, and the text is consumed left to right by a small cursor, so
 * its calls must follow the order of the format. Labels are cleaned before they are tested for
 * being empty. No state is kept between calls.
 */
#include "CobaltineKit/Agents/UsageSnapshot.h"

#include <QJsonArray>
#include <QTextBoundaryFinder>

#include <cmath>

namespace cobaltine {

namespace {

// Past this many seconds the instant no longer fits a millisecond count; such a value reads as no time.
constexpr double kMaxResetSeconds = 9.0e15;
// Counted in UTF-16 units and tested before parsing, so a long run of fraction digits is refused
// without being scanned.
constexpr qsizetype kMaxResetTextLength = 64;

bool isSeparator(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph: return true;
    default: return false;
    }
}

// A small cursor over RFC 3339 internet date-time text.
class DateTimeText {
public:
    explicit DateTimeText(const QString& text) : m_text(text) {}

    // Needs exactly `count` ASCII digits. On failure the cursor stays after the digits already
    // taken, so a caller has to give up, not try another form from the same cursor.
    bool digits(int count, int& value) {
        value = 0;
        for (int i = 0; i < count; ++i) {
            if (!atDigit()) return false;
            value = value * 10 + (m_text[m_pos].unicode() - '0');
            ++m_pos;
        }
        return true;
    }
    bool literal(char c) { return oneOf(QString(QChar(c))); }
    bool oneOf(const QString& chars) {
        if (m_pos >= m_text.size() || !chars.contains(m_text[m_pos])) return false;
        ++m_pos;
        return true;
    }
    bool peek(char c) const { return m_pos < m_text.size() && m_text[m_pos] == QLatin1Char(c); }
    bool atEnd() const { return m_pos == m_text.size(); }
    // Fraction of a second after the dot, as whole milliseconds (further digits are cut off).
    bool fraction(int& milliseconds) {
        int count = 0;
        milliseconds = 0;
        while (atDigit()) {
            if (count < 3) milliseconds = milliseconds * 10 + (m_text[m_pos].unicode() - '0');
            ++count;
            ++m_pos;
        }
        // Pads a short fraction to milliseconds: ".5" has read 5 after one digit and becomes 500,
        // while ".123987" already holds 123 and is left alone.
        for (int i = count; i < 3; ++i) milliseconds *= 10;
        return count > 0;
    }

private:
    bool atDigit() const {
        return m_pos < m_text.size() && m_text[m_pos].unicode() >= '0' && m_text[m_pos].unicode() <= '9';
    }

    // A reference, not a copy: the text must outlive the cursor.
    const QString& m_text;
    qsizetype m_pos = 0;
};

// "YYYY-MM-DDTHH:MM:SS[.fff]" followed by "Z" or "+HH:MM"/"-HH:MM"; lower-case "t" and "z" are taken too.
std::optional<QDateTime> parseInternetDateTime(const QString& text, bool withFraction) {
    DateTimeText in(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') || !in.digits(2, day))
        return std::nullopt;
    if (!in.oneOf(QStringLiteral("Tt")) || !in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) ||
        !in.literal(':') || !in.digits(2, second))
        return std::nullopt;
    if (withFraction) {
        if (!in.literal('.') || !in.fraction(ms)) return std::nullopt;
    }
    int offsetSeconds = 0;
    if (in.oneOf(QStringLiteral("Zz"))) {
        offsetSeconds = 0;
    } else {
        // The sign is looked at before `oneOf` steps past it, since that call does not tell which
        // character matched.
        const bool negative = in.peek('-');
        int offsetHours = 0, offsetMinutes = 0;
        if (!in.oneOf(QStringLiteral("+-")) || !in.digits(2, offsetHours) || !in.literal(':') ||
            !in.digits(2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The sign covers hours and minutes together: "-05:30" gives -(18000 + 1800) = -19800.
        offsetSeconds = (offsetHours * 3600 + offsetMinutes * 60) * (negative ? -1 : 1);
    }
    if (!in.atEnd()) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // The digits were only counted so far; this is where February 30, hour 24 or second 60 is
    // refused.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    // Subtracting the offset turns the written local time into UTC: 12:00 at "+02:00" has an
    // offset of 7200 and becomes 10:00.
    const QDateTime instant = QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds);
    if (!instant.isValid()) return std::nullopt;
    return instant;
}

}  // namespace

UsageSnapshot UsageSnapshot::parse(const QJsonObject& statusLine) {
    UsageSnapshot snapshot;
    const QJsonValue rateLimitsValue = statusLine.value(QLatin1String("rate_limits"));
    if (!rateLimitsValue.isObject()) return snapshot;
    const QJsonObject rateLimits = rateLimitsValue.toObject();
    const QString usedPercentage = QStringLiteral("used_percentage");
    snapshot.fiveHour = readWindow(rateLimits.value(QLatin1String("five_hour")), usedPercentage);
    snapshot.sevenDay = readWindow(rateLimits.value(QLatin1String("seven_day")), usedPercentage);

    const QJsonValue scoped = rateLimits.value(QLatin1String("model_scoped"));
    // The two account-wide windows read above are kept even when the scoped list is missing or is
    // not an array.
    if (!scoped.isArray()) return snapshot;
    const QString utilization = QStringLiteral("utilization");
    const QJsonArray elements = scoped.toArray();
    for (const QJsonValue& element : elements) {
        // The limit counts accepted windows, so skipped elements use up no place and a usable one
        // after them still gets in.
        if (snapshot.modelScoped.size() >= static_cast<size_t>(maxModelScoped)) break;
        if (!element.isObject()) continue;
        const QJsonValue displayName = element.toObject().value(QLatin1String("display_name"));
        if (!displayName.isString()) continue;
        QString label = cleanLabel(displayName.toString());
        if (label.isEmpty()) continue;
        std::optional<UsageWindow> window = readWindow(element, utilization);
        if (!window) continue;
        snapshot.modelScoped.emplace_back(std::move(label), std::move(*window));
    }
    return snapshot;
}

std::optional<UsageWindow> UsageSnapshot::readWindow(const QJsonValue& value, const QString& percentKey) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const std::optional<int> percent = readPercent(object.value(percentKey));
    if (!percent) return std::nullopt;
    return UsageWindow(*percent, readResetTime(object.value(QLatin1String("resets_at"))));
}

// Numbers only; a percentage written as a string is refused. The cap comes before rounding and the
// cast, so a huge value cannot overflow the int: 1e300 gives 100, 99.4 gives 99 and a negative
// number gives 0.
std::optional<int> UsageSnapshot::readPercent(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number)) return std::nullopt;
    if (number < 0) return 0;
    return static_cast<int>(std::round(std::min(number, 100.0)));
}

std::optional<QDateTime> UsageSnapshot::readResetTime(const QJsonValue& value) {
    if (value.isDouble()) {
        const double seconds = value.toDouble();
        if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaxResetSeconds) return std::nullopt;
        // At the upper limit the product is 9.0e18, still within a signed 64-bit count. Fractions
        // of a second survive: 1.5 becomes 1500 ms.
        return QDateTime::fromMSecsSinceEpoch(std::llround(seconds * 1000.0), Qt::UTC);
    }
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() > kMaxResetTextLength) return std::nullopt;
        // With `true` the fraction is required, so text without one fails here and is parsed again
        // from its start by the second call.
        if (auto withFraction = parseInternetDateTime(text, true)) return withFraction;
        return parseInternetDateTime(text, false);
    }
    return std::nullopt;
}

QString UsageSnapshot::cleanLabel(const QString& text) {
    std::u32string kept;
    kept.reserve(static_cast<size_t>(text.size()));
    // Works on whole code points, so characters outside the basic plane get their real category.
    // Removal comes before trimming, so a space behind a zero-width character is trimmed too. Tabs
    // and newlines are control characters and vanish without leaving a space: "a\tb" becomes "ab".
    for (char32_t c : text.toStdU32String()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format) continue;
        kept.push_back(c);
    }
    size_t begin = 0;
    size_t end = kept.size();
    while (begin < end && isSeparator(kept[begin])) ++begin;
    while (end > begin && isSeparator(kept[end - 1])) --end;
    const QString trimmed = QString::fromStdU32String(kept.substr(begin, end - begin));

    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
    int clusters = 0;
    // The finder starts at 0, so each boundary it returns ends one cluster. Its position is a
    // UTF-16 index, which is what `left` takes, so the cut never splits a surrogate pair or a
    // combining sequence.
    while (graphemes.toNextBoundary() != -1) {
        if (++clusters == maxLabelLength) return trimmed.left(graphemes.position());
    }
    return trimmed;
}

}  // namespace cobaltine
