/*
 * Pins down the text forms used by the store: dates, UUIDs, integers, pretty JSON and the errors
 * given on failure. The table tests push each input through one helper, with an empty optional or
 * a false flag marking input that must be refused. Later tests go through storeEncoder() and
 * storeDecoder(), with raw JSON values and with BoardRect, and check the path that an error
 * reports. The last test uses the shared coders from several threads at once, with no lock on the
 * caller's side.
 */
#include "CobaltineKit/Records/BoardRect.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

// The milliseconds default to 0, so a test has to ask for a fraction explicitly.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

}  // namespace

TEST(StoreDate, AcceptsWholeSecondsWithAZoneOnly) {
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // An offset is subtracted to reach UTC, which can move the calendar day as well: 00:30 at
    // +01:00 on 1 January 2026 is 23:30 on 31 December 2025.
    const Case cases[] = {
        {"2026-03-01T09:30:00Z", utc(2026, 3, 1, 9, 30, 0)},
        {"2026-03-01T11:30:00+02:00", utc(2026, 3, 1, 9, 30, 0)},
        {"2026-03-01T04:00:00-05:30", utc(2026, 3, 1, 9, 30, 0)},
        {"2026-01-01T00:30:00+01:00", utc(2025, 12, 31, 23, 30, 0)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"0001-01-01T00:00:00Z", utc(1, 1, 1, 0, 0, 0)},
        {"2026-03-01T09:30:00.5Z", std::nullopt},  // fraction of a second
        {"2026-03-01T09:30:00.000Z", std::nullopt},
        {"2026-03-01T09:30:00", std::nullopt},  // no zone
        {"2026-03-01T09:30Z", std::nullopt},    // no seconds
        {"2026-03-01 09:30:00Z", std::nullopt},
        {"2026-03-01t09:30:00z", std::nullopt},
        {"2026-03-01T09:30:00+0200", std::nullopt},
        {"2026-03-01T09:30:00+02", std::nullopt},
        {"2026-02-30T09:30:00Z", std::nullopt},  // no such day
        {"2025-02-29T09:30:00Z", std::nullopt},
        {"2026-13-01T09:30:00Z", std::nullopt},
        {"2026-03-01T24:00:00Z", std::nullopt},
        {"2026-03-01T09:60:00Z", std::nullopt},
        {"2026-03-01T09:30:60Z", std::nullopt},
        {"2026-03-01T09:30:00+24:00", std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt},
        {"+2026-03-01T09:30:00Z", std::nullopt},
        {"2026-03-01", std::nullopt},
        {"", std::nullopt},
        {"2026-03-0１T09:30:00Z", std::nullopt},  // a full-width digit
    };
    for (const Case& c : cases) {
        const auto parsed = parseStoreDate(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        // The guard keeps a failed expectation above from dereferencing an empty optional.
        if (parsed && c.expected) {
            EXPECT_EQ(*parsed, *c.expected) << c.text;
            // QDateTime compares instants, so two equal dates may still differ in time spec. This
            // check makes sure that a date read with an offset really comes back as UTC.
            EXPECT_EQ(parsed->timeSpec(), Qt::UTC) << c.text;
        }
    }
}

TEST(StoreDate, WritesUtcWithTheFractionDropped) {
    struct Case {
        QDateTime date;
        std::optional<QString> expected;
    };
    // The fraction is cut towards the earlier second, before 1970 too. 23:59:59.500 on 31 December
    // 1969 is -500 ms from the epoch, and a plain integer division by 1000 would give 0, which is
    // 1970. Years outside 1 to 9999 do not fit the four-digit form and give no text.
    const Case cases[] = {
        {utc(2026, 3, 1, 9, 30, 0, 999), QStringLiteral("2026-03-01T09:30:00Z")},
        {QDateTime(QDate(2026, 3, 1), QTime(11, 30, 0), Qt::OffsetFromUTC, 7200),
         QStringLiteral("2026-03-01T09:30:00Z")},
        {utc(1969, 12, 31, 23, 59, 59, 500), QStringLiteral("1969-12-31T23:59:59Z")},
        {utc(1, 1, 1, 0, 0, 0), QStringLiteral("0001-01-01T00:00:00Z")},
        {utc(9999, 12, 31, 23, 59, 59), QStringLiteral("9999-12-31T23:59:59Z")},
        {QDateTime(), std::nullopt},
        {utc(10000, 1, 1, 0, 0, 0), std::nullopt},
        {utc(-5, 1, 1, 0, 0, 0), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatStoreDate(c.date), c.expected) << c.date.toString(Qt::ISODateWithMs).toStdString();

    // put() has no failure to return here, so the writer holds the error until finish() is called.
    // The error must outlast the first finish(), because the second call reads its kind.
    JsonObjectWriter out;
    out.put("when", QDateTime());
    ASSERT_FALSE(out.finish().ok());
    EXPECT_EQ(out.finish().error().kind(), CodingError::Kind::invalidValue);
}

TEST(StoreUuid, ReadsCanonicalTextInEitherCaseAndWritesUpperCase) {
    const QUuid id = parseUuid(u"0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9").value();
    EXPECT_EQ(parseUuid(u"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"), id);
    EXPECT_EQ(formatUuid(id), "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
    // The all-zero UUID is valid text. It gives an optional that holds a null QUuid, which is not
    // the same as the empty optional returned for refused text.
    EXPECT_EQ(parseUuid(u"00000000-0000-0000-0000-000000000000"), QUuid());
    const char* rejected[] = {
        "{0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9}",
        "0a1b2c3d4e5f40618293a4b5c6d7e8f9",
        "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f",
        "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8fg",
        "0a1b2c3d-4e5f-4061-8293_a4b5c6d7e8f9",
        " 0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f",
        "not a uuid",
        "",
    };
    for (const char* text : rejected) EXPECT_FALSE(parseUuid(QString::fromUtf8(text)).has_value()) << text;
}

TEST(StoreInteger, ReadsWholeNumbersAndClampsHugeOnes) {
    struct Case {
        const char* json;
        std::optional<qint64> expected;
    };
    // The number 2^53 + 1 has no exact double: a detour through one would yield 9007199254740992.
    // Whole numbers beyond the qint64 range are clamped to its nearest end and do not fail, while
    // a fraction or another JSON type does.
    const Case cases[] = {
        {"1", 1},
        {"1.0", 1},
        {"-7", -7},
        {"1e3", 1000},
        {"9007199254740993", 9007199254740993LL},  // exact beyond 2^53
        {"1e30", std::numeric_limits<qint64>::max()},
        {"-1e30", std::numeric_limits<qint64>::min()},
        {"1.5", std::nullopt},
        {"\"1\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case& c : cases) {
        auto value = JsonCoding<qint64>::decode(parseJson(c.json));
        EXPECT_EQ(value.ok(), c.expected.has_value()) << c.json;
        if (value && c.expected) {
            EXPECT_EQ(value.value(), *c.expected) << c.json;
        }
    }
    // clampedInt64 itself cuts fractions towards zero, so -2.9 gives -2, yet decoding 1.5 fails
    // above. The check for wholeness therefore belongs to decoding and not to this helper. NaN has
    // no nearest integer and gives nothing.
    EXPECT_EQ(clampedInt64(std::nan("")), std::nullopt);
    EXPECT_EQ(clampedInt64(-2.9), -2);
    EXPECT_EQ(clampedInt64(INFINITY), std::numeric_limits<qint64>::max());
}

TEST(StoreEncoder, WritesSortedPrettyJsonWithPlainSlashes) {
    const QJsonObject object{
        {"zeta", 1}, {"alpha", QJsonObject{{"b", "x/y"}, {"a", QJsonArray{1, 2.5}}}}, {"Mid", true}};
    // Members sort by character code, which puts the capital M of "Mid" before "alpha". The nested
    // object is sorted too, while the array keeps its order.
    const QByteArray text = storeEncoder().encodeValue(object).value();
    EXPECT_EQ(text,
              "{\n"
              "    \"Mid\": true,\n"
              "    \"alpha\": {\n"
              "        \"a\": [\n"
              "            1,\n"
              "            2.5\n"
              "        ],\n"
              "        \"b\": \"x/y\"\n"
              "    },\n"
              "    \"zeta\": 1\n"
              "}\n");
    // Equal values give the same bytes whatever order they were built in.
    const QJsonObject reordered{
        {"Mid", true}, {"zeta", 1}, {"alpha", QJsonObject{{"a", QJsonArray{1, 2.5}}, {"b", "x/y"}}}};
    EXPECT_EQ(storeEncoder().encodeValue(reordered).value(), text);
}

TEST(StoreEncoder, FailsOnNonFiniteNumbersInsteadOfWritingNull) {
    // Qt's own JSON writer turns these values into null, which would lose a number silently, so
    // the encoder has to catch them before any text is produced.
    const double bad[] = {std::nan(""), INFINITY, -INFINITY};
    for (double d : bad) {
        const QJsonObject object{{"consoles", QJsonArray{QJsonObject{{"frame", QJsonObject{{"x", d}}}}}}};
        auto text = storeEncoder().encodeValue(object);
        ASSERT_FALSE(text.ok());
        EXPECT_EQ(text.error().kind(), CodingError::Kind::invalidValue);
        // The path runs from the root to the bad number, with member names joined by dots and
        // array indexes, counted from 0, in brackets.
        EXPECT_EQ(text.error().pathText(), "consoles[0].frame.x");
        EXPECT_FALSE(text.error().isDecodingError());
    }
    // The same check through a record: the third value of the rectangle is its w, and the path has
    // no prefix because the record is the root.
    BoardRect rect{0, 0, std::nan(""), 10, {}};
    auto text = storeEncoder().encode(rect);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().pathText(), "w");
    EXPECT_TRUE(text.error().localizedDescription().contains("couldn't be written"));
}

TEST(StoreDecoder, ParsesAnyTopLevelValueAndRejectsWhatIsNotJson) {
    struct Case {
        const char* text;
        bool ok;
    };
    // A lone scalar counts as a document and space around it is ignored, but a second value or
    // stray text after the first fails. 1e400 is well-formed JSON that overflows a double, and it
    // is refused instead of becoming infinity.
    const Case cases[] = {
        {"{}", true},       {" \n[1, 2]", true}, {"3", true},        {"\"x\"", true}, {"null", true},
        {" true ", true},   {"", false},         {"   ", false},     {"1, 2", false}, {"[1] x", false},
        {"{\"a\":", false}, {"NaN", false},      {"[1e400]", false}, {"]", false},    {"'a'", false},
    };
    for (const Case& c : cases) {
        auto value = storeDecoder().parse(c.text);
        EXPECT_EQ(value.ok(), c.ok) << '"' << c.text << '"';
        if (!value.ok()) {
            EXPECT_EQ(value.error().kind(), CodingError::Kind::dataCorrupted);
            EXPECT_TRUE(value.error().description().startsWith("The given data was not valid JSON"));
        }
    }
    EXPECT_EQ(storeDecoder().parse("3").value(), QJsonValue(3));
    // A bare scalar is written without the closing newline that an object gets.
    EXPECT_EQ(storeEncoder().encodeValue(QJsonValue("a/b")).value(), "\"a/b\"");
}

TEST(StoreDecoder, DecodeErrorsNameTheFailingMember) {
    // The first rectangle is good and the second has its y as a string, so the index in the
    // expected path must be 1.
    auto rect = storeDecoder().decode<QList<BoardRect>>(R"([{"x":0,"y":0,"w":1,"h":1}, {"x":0,"y":"0","w":1,"h":1}])");
    ASSERT_FALSE(rect.ok());
    EXPECT_EQ(rect.error().kind(), CodingError::Kind::typeMismatch);
    EXPECT_EQ(rect.error().message(), "[1].y: expected a number, found a string");
    EXPECT_TRUE(rect.error().localizedDescription().contains("couldn't be read"));
}

TEST(StoreCoder, SharedCodersServeManyThreadsAtOnce) {
    const QByteArray text = readFixture("workspace-unknown-members.json");
    std::vector<std::thread> threads;
    // The threads only count failures here, and the expectation itself runs on the main thread
    // after they finish.
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                auto rect = storeDecoder().decode<BoardRect>(R"({"x":1,"y":2,"w":3,"h":4,"k":[1]})");
                // If decoding fails, its error is passed on as the encoding result, so the single
                // check below covers both steps.
                auto bytes = rect ? storeEncoder().encode(rect.value()) : JsonResult<QByteArray>(rect.error());
                if (!bytes || !storeDecoder().parse(text)) ++failures;
            }
        });
    }
    // The threads refer to text and failures on this stack frame, so they must end before the
    // count is read or the frame goes away. Destroying a thread that is still joinable would also
    // end the program.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}
