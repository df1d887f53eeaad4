/*
 * Checks how the rate limits in a JSON payload become usage windows, each a whole percentage with
 * an optional reset time. Some tests pass a full payload through parse and compare the snapshot;
 * others call the readers for a percentage, a reset time or a label directly, with tables of
 * single values. Together they fix which input drops a window, which only drops its reset time,
 * and how values are rounded, clamped or shortened.
 */
#include "CobaltineKit/Agents/UsageSnapshot.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

using cobaltine::ScopedUsageWindow;
using cobaltine::UsageSnapshot;
using cobaltine::UsageWindow;

namespace {

// Bad JSON is recorded as a failure but does not end the test, which goes on with an empty object.
// The text has to be an object at the top, because object() gives an empty one for an array.
QJsonObject json(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.object();
}

// The value is wrapped in an object because QJsonDocument holds an object or an array at its top,
// not a bare number or string.
QJsonValue value(const char* text) {
    return json((QByteArray("{\"x\":") + text + "}").constData()).value(QLatin1String("x"));
}

// The text must end in Z: without an offset Qt would take it as local time, and the result would
// depend on the machine.
QDateTime utc(const char* isoText) { return QDateTime::fromString(QString::fromLatin1(isoText), Qt::ISODateWithMs); }

const qint64 kNewYear2026 = 1767225600;  // 2026-01-01T00:00:00Z

}  // namespace

// The last payload has a well-formed five_hour beside rate_limits' usual place instead of inside
// it, so it must not be picked up.
TEST(UsageSnapshot, PayloadWithoutUsableRateLimitsIsEmpty) {
    for (const char* payload : {R"({})", R"({"rate_limits":"x"})", R"({"rate_limits":[1]})", R"({"rate_limits":null})",
                                R"({"model":{"id":"opus"},"five_hour":{"used_percentage":5}})"}) {
        const UsageSnapshot snapshot = UsageSnapshot::parse(json(payload));
        EXPECT_EQ(snapshot, UsageSnapshot()) << payload;
        EXPECT_FALSE(snapshot.hasAnyWindow()) << payload;
    }
}

TEST(UsageSnapshot, ReadsBothWindowsWithResetTimes) {
    const UsageSnapshot snapshot = UsageSnapshot::parse(json(R"({"session_id":"s","rate_limits":{
        "five_hour":{"used_percentage":37.4,"resets_at":1767225600},
        "seven_day":{"used_percentage":80,"resets_at":"2026-01-08T10:30:00.250Z"}}})"));
    ASSERT_TRUE(snapshot.fiveHour);
    EXPECT_EQ(*snapshot.fiveHour, UsageWindow(37, QDateTime::fromSecsSinceEpoch(kNewYear2026, Qt::UTC)));
    ASSERT_TRUE(snapshot.sevenDay);
    EXPECT_EQ(*snapshot.sevenDay, UsageWindow(80, utc("2026-01-08T10:30:00.250Z")));
    EXPECT_TRUE(snapshot.modelScoped.empty());
    EXPECT_TRUE(snapshot.hasAnyWindow());
}

// The two fixed windows read used_percentage and the model-scoped ones read utilization. Each key
// in the wrong place is ignored, which is why Opus is missing from the result while Sonnet is
// there.
TEST(UsageSnapshot, EachWindowReadsOnlyItsOwnPercentKey) {
    const UsageSnapshot snapshot = UsageSnapshot::parse(json(R"({"rate_limits":{
        "five_hour":{"utilization":50},
        "seven_day":{"used_percentage":true},
        "model_scoped":[{"display_name":"Opus","used_percentage":10},{"display_name":"Sonnet","utilization":20}]}})"));
    EXPECT_FALSE(snapshot.fiveHour);
    EXPECT_FALSE(snapshot.sevenDay);
    EXPECT_EQ(snapshot.modelScoped, (std::vector<ScopedUsageWindow>{{"Sonnet", UsageWindow(20, std::nullopt)}}));
}

// Halves round up, so 42.5 gives 43, and the result is held within 0 to 100. A fraction is not
// scaled: 0.42 means 0 percent, not 42. Booleans and numbers written as text are refused, not
// converted.
TEST(UsageSnapshot, PercentRules) {
    const struct {
        const char* json;
        std::optional<int> percent;
    } cases[] = {
        {"42.5", 43},
        {"99.5", 100},
        {"0.49", 0},
        {"150", 100},
        {"-3", 0},
        {"0.42", 0},
        {"100", 100},
        {"7", 7},
        {"true", std::nullopt},
        {"false", std::nullopt},
        {"\"42\"", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(UsageSnapshot::readPercent(value(c.json)), c.percent) << c.json;
    // JSON text cannot express NaN or infinity, so these values are built directly.
    EXPECT_EQ(UsageSnapshot::readPercent(QJsonValue(std::nan(""))), std::nullopt);
    EXPECT_EQ(UsageSnapshot::readPercent(QJsonValue(std::numeric_limits<double>::infinity())), std::nullopt);
    EXPECT_EQ(UsageSnapshot::readResetTime(QJsonValue(std::numeric_limits<double>::infinity())), std::nullopt);
}

// Numbers are seconds since 1970, with fractions kept to the millisecond, and must be above zero
// and within range. Text needs a full date, a time and an offset, which is applied: 19:00:00.5 at
// -05:00 is half a second past midnight UTC on the next day. An offset without a colon, 24:00, a
// missing offset and a day that does not exist are refused.
TEST(UsageSnapshot, ResetTimeRules) {
    const struct {
        const char* json;
        std::optional<QDateTime> time;
    } cases[] = {
        {"1767225600", QDateTime::fromSecsSinceEpoch(kNewYear2026, Qt::UTC)},
        {"1767225600.5", QDateTime::fromMSecsSinceEpoch(kNewYear2026 * 1000 + 500, Qt::UTC)},
        // A millisecond count is read as seconds: a date tens of thousands of years ahead.
        {"1767225600000", QDateTime::fromMSecsSinceEpoch(kNewYear2026 * 1000 * 1000, Qt::UTC)},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"1e300", std::nullopt},
        {"true", std::nullopt},
        {"\"2026-01-01T00:00:00Z\"", utc("2026-01-01T00:00:00Z")},
        {"\"2026-01-01T00:00:00.123456Z\"", utc("2026-01-01T00:00:00.123Z")},
        {"\"2026-01-01T02:30:00+02:30\"", utc("2026-01-01T00:00:00Z")},
        {"\"2025-12-31T19:00:00.5-05:00\"", utc("2026-01-01T00:00:00.500Z")},
        {"\"2026-01-01t00:00:00z\"", utc("2026-01-01T00:00:00Z")},
        {"\"2026-01-01\"", std::nullopt},
        {"\"2026-01-01T00:00:00\"", std::nullopt},
        {"\"2026-02-30T00:00:00Z\"", std::nullopt},
        {"\"2026-01-01T24:00:00Z\"", std::nullopt},
        {"\"2026-01-01T00:00:00+0200\"", std::nullopt},
        {"\"2026-01-01T00:00:00.Z\"", std::nullopt},
        {"\"soon\"", std::nullopt},
        {"\"\"", std::nullopt},
        {"null", std::nullopt},
        {"{}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(UsageSnapshot::readResetTime(value(c.json)), c.time) << c.json;

    // Text longer than 64 characters is not read, even when it starts with a valid date-time.
    const QString padded = QStringLiteral("2026-01-01T00:00:00.") + QString(43, QLatin1Char('0')) + QStringLiteral("Z");
    // Twenty characters up to the point, 43 zeros and the Z make 64, the longest text accepted;
    // one more zero makes 65 and is refused.
    ASSERT_EQ(padded.size(), 64);
    EXPECT_TRUE(UsageSnapshot::readResetTime(QJsonValue(padded)));
    EXPECT_FALSE(UsageSnapshot::readResetTime(
        QJsonValue(QStringLiteral("2026-01-01T00:00:00.") + QString(44, QLatin1Char('0')) + QStringLiteral("Z"))));
}

// The percentage decides whether there is a window. A bad reset time costs only itself, but a null
// percentage drops the window although its reset time is good.
TEST(UsageSnapshot, UnreadableResetTimeStillMakesTheWindow) {
    const UsageSnapshot snapshot = UsageSnapshot::parse(json(R"({"rate_limits":{
        "five_hour":{"used_percentage":12,"resets_at":"tomorrow"},
        "seven_day":{"used_percentage":null,"resets_at":1767225600}}})"));
    EXPECT_EQ(snapshot.fiveHour, UsageWindow(12, std::nullopt));
    EXPECT_FALSE(snapshot.sevenDay);
}

// Unusable entries do not count towards the four, and a repeated name is not merged. The first
// four entries lack a usable name and B has its percentage as text, so A, A, C and D fill the
// places and E is cut.
TEST(UsageSnapshot, KeepsTheFirstFourUsableModelScopedWindowsInOrder) {
    const UsageSnapshot snapshot = UsageSnapshot::parse(json(R"({"rate_limits":{"model_scoped":[
        {"utilization":1},
        {"display_name":"   ","utilization":2},
        "Opus",
        {"display_name":7,"utilization":3},
        {"display_name":"A","utilization":10},
        {"display_name":"B","utilization":"20"},
        {"display_name":"A","utilization":11,"resets_at":1767225600},
        {"display_name":"C","utilization":12},
        {"display_name":"D","utilization":13},
        {"display_name":"E","utilization":14}]}})"));
    const std::vector<ScopedUsageWindow> expected{
        {"A", UsageWindow(10, std::nullopt)},
        {"A", UsageWindow(11, QDateTime::fromSecsSinceEpoch(kNewYear2026, Qt::UTC))},
        {"C", UsageWindow(12, std::nullopt)},
        {"D", UsageWindow(13, std::nullopt)},
    };
    EXPECT_EQ(snapshot.modelScoped, expected);
    EXPECT_FALSE(snapshot.fiveHour);
}

// Control characters, invisible marks and line separators vanish even within a word, blanks are
// trimmed at both ends, and inner spaces stay. The limit is 40 characters as a reader sees them,
// so the cut never splits a flag or a letter from its accent.
TEST(UsageSnapshot, CleanLabel) {
    const struct {
        QString input;
        QString expected;
    } cases[] = {
        {QStringLiteral("  Opus 4\a\n"), QStringLiteral("Opus 4")},
        {QString::fromUtf8("\u00a0\u2003Son\u200bnet\u200e\u2028"), QStringLiteral("Sonnet")},
        {QStringLiteral("   "), QString()},
        {QString(45, QLatin1Char('x')), QString(40, QLatin1Char('x'))},
        // Grapheme clusters count as one character each: 41 flags keep 40, each two code points.
        {QString::fromUtf8("\U0001F1EB\U0001F1F7").repeated(41),
         QString::fromUtf8("\U0001F1EB\U0001F1F7").repeated(40)},
        {QStringLiteral("e\u0301").repeated(41), QStringLiteral("e\u0301").repeated(40)},
    };
    for (const auto& c : cases) EXPECT_EQ(UsageSnapshot::cleanLabel(c.input), c.expected) << c.input.toStdString();

    // The same cleaning has to happen in parse, before the label is stored.
    const UsageSnapshot snapshot = UsageSnapshot::parse(
        json("{\"rate_limits\":{\"model_scoped\":[{\"display_name\":\"  Opus\\u0007\\n\",\"utilization\":5}]}}"));
    EXPECT_EQ(snapshot.modelScoped, (std::vector<ScopedUsageWindow>{{"Opus", UsageWindow(5, std::nullopt)}}));
}
