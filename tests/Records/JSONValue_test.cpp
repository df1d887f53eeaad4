/*
 * Checks that JSON survives a trip through the record types: how parsed values compare, how
 * numbers are written, and where data a record does not understand ends up. Text is parsed,
 * decoded into a value or a record, and often encoded again, with results mostly compared as
 * parsed values so that spacing and member order play no part. The equality and number rules come
 * first because the later tests rest on them. Unknown object members travel in a record's extra,
 * while unreadable array elements go into a separate list of raw values.
 */
#include "CobaltineKit/Records/BoardRect.h"
#include "CobaltineKit/Records/JSONCoding.h"
#include "CobaltineKit/Records/JSONValue.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Records/TeamRecord.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

JSONValue num(double d) { return JSONValue::number(d); }
JSONValue str(const QString& s) { return JSONValue::string(s); }

}  // namespace

TEST(JSONValue, EqualityFollowsTheValueRules) {
    struct Case {
        const char* what;
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    // One spelling holds the last letter as U+00E9, the other as e followed by U+0301, so they are
    // four and five UTF-16 units long. QString's own comparison calls them different; the cases
    // using them, as values and as member names, pass only if canonical equivalence is respected.
    const QString precomposed = QStringLiteral("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe\u0301");
    const Case cases[] = {
        {"1 equals 1.0", jsonValue("[1]").toArray()[0], jsonValue("[1.0]").toArray()[0], true},
        {"0 equals -0", num(0.0), num(-0.0), true},
        {"NaN never equals NaN", num(kNaN), num(kNaN), false},
        {"an array holding NaN never equals itself", JSONValue::array({num(kNaN)}), JSONValue::array({num(kNaN)}),
         false},
        {"true is not 1", JSONValue::boolean(true), num(1), false},
        {"false is not null", JSONValue::boolean(false), JSONValue::null(), false},
        {"null equals null", JSONValue::null(), JSONValue::null(), true},
        {"\"1\" is not 1", str("1"), num(1), false},
        {"canonically equivalent strings", str(precomposed), str(decomposed), true},
        {"different strings", str("a"), str("A"), false},
        {"objects whatever the member order", jsonValue(R"({"a":1,"b":[true,null]})"),
         jsonValue(R"({"b":[true,null],"a":1.0})"), true},
        {"objects with canonically equivalent member names", JSONValue::object({{precomposed, num(1)}}),
         JSONValue::object({{decomposed, num(1)}}), true},
        {"objects with one more member", jsonValue(R"({"a":1})"), jsonValue(R"({"a":1,"b":2})"), false},
        {"objects with a different value", jsonValue(R"({"a":1})"), jsonValue(R"({"a":2})"), false},
        {"arrays in another order", jsonValue("[1,2]"), jsonValue("[2,1]"), false},
        {"arrays of another length", jsonValue("[1]"), jsonValue("[1,1]"), false},
        {"empty array is not empty object", jsonValue("[]"), jsonValue("{}"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        // Both directions are checked because an object comparison that merely looks up the left
        // side's members is lopsided: it finds {"a":1} equal to {"a":1,"b":2}, but not the other
        // way round.
        EXPECT_EQ(c.b == c.a, c.equal) << c.what << " (reversed)";
    }
}

TEST(JSONValue, ReadsEveryNumberAsADoubleAndKeepsBooleansApart) {
    const JSONValue value = jsonValue(R"([1, true, 1.5, 9007199254740993, 12345678901234567890123, "x", null, {}])");
    const auto& items = value.toArray();
    // Stops the test here on a wrong count, since the lines below index up to items[7].
    ASSERT_EQ(items.size(), 8);
    EXPECT_EQ(items[0].kind(), JSONValue::Kind::number);
    EXPECT_EQ(items[1].kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(items[2].toNumber(), 1.5);
    // Integers beyond 2^53 become the nearest double, as every number does.
    EXPECT_EQ(items[3].toNumber(), 9007199254740992.0);
    // The literal has 17 significant digits, enough to identify one double, so an exact comparison
    // is right here.
    EXPECT_EQ(items[4].toNumber(), 1.2345678901234568e22);
    EXPECT_EQ(items[5].kind(), JSONValue::Kind::string);
    EXPECT_EQ(items[6].kind(), JSONValue::Kind::null);
    EXPECT_EQ(items[7].kind(), JSONValue::Kind::object);
    // Undefined is Qt's marker for an absent value, which JSON text cannot express, so it is
    // refused instead of being turned into null.
    EXPECT_FALSE(JSONValue::fromJson(QJsonValue(QJsonValue::Undefined)).ok());
}

TEST(JSONValue, WritesNumbersThatReadBackTheSameAndRefusesNonFinite) {
    // The values span large and tiny exponents and fractions that need many digits. Writing with
    // six significant digits would turn 123456789.125 into 123457000 and fail the exact comparison
    // below.
    const double numbers[] = {0.1, 1.0 / 3.0, 1e-300, 1e300, -2.5e-7, 123456789.125, 9007199254740992.0, 1e19, 640};
    for (double d : numbers) {
        const QByteArray text = storeEncoder().encodeValue(num(d).toJson().value()).value();
        EXPECT_EQ(jsonValue("[" + text + "]").toArray()[0].toNumber(), d) << text.toStdString();
    }
    // A whole number is written without a fraction or exponent, so 640 does not become 640.0 or
    // 6.4e2.
    EXPECT_EQ(storeEncoder().encodeValue(num(640).toJson().value()).value(), "640");

    const JSONValue nested = JSONValue::object({{"a", JSONValue::array({num(1), num(INFINITY)})}});
    // JSON has no infinity, so one bad element fails the whole conversion. The path leads to it
    // from the outside in: member a, then index 1.
    auto written = nested.toJson();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().kind(), CodingError::Kind::invalidValue);
    EXPECT_EQ(written.error().pathText(), "a[1]");
}

TEST(DynamicKey, StandsForAnyNameAndNeverForAPosition) {
    EXPECT_EQ(DynamicKey(QString()).stringValue, QString());
    EXPECT_EQ(DynamicKey("Name With Spaces ").stringValue, "Name With Spaces ");
    // A name made of digits is still a name: "0" does not turn into position 0, and a key cannot
    // be built from a position either.
    EXPECT_FALSE(DynamicKey("0").intValue().has_value());
    EXPECT_FALSE(DynamicKey::fromIntValue(0).has_value());
}

TEST(ExtraKeys, KeepUnknownMembersWhole) {
    const BoardRect rect =
        decoded<BoardRect>(R"({"x": 1, "y": 2, "w": 3, "h": 4, "meta": {"list": [7, false, null]}})");
    ASSERT_EQ(rect.extra.size(), 1);
    EXPECT_EQ(rect.extra.value("meta"), jsonValue(R"({"list": [7, false, null]})"));
    EXPECT_EQ(encodedValue(rect), jsonValue(R"({"x": 1, "y": 2, "w": 3, "h": 4, "meta": {"list": [7, false, null]}})"));
}

TEST(ExtraKeys, CaseDifferentNamesAreUnknownAndKnownNamesNeverLandInExtra) {
    const BoardRect rect = decoded<BoardRect>(R"({"x": 1, "X": 99, "y": 2, "w": 3, "h": 4, " x": 5})");
    EXPECT_EQ(rect.x, 1);
    // The expected names are in sorted order, not input order: the space (0x20) comes before X
    // (0x58).
    EXPECT_EQ(rect.extra.keys(), (QStringList{" x", "X"}));

    // A known member whose value was unusable falls back and is dropped, never kept in extra.
    const TeamRecord team = decoded<TeamRecord>(
        R"({"id": "11111111-2222-4333-8444-555555555555", "name": "T", "role": 7,
            "frame": {"x": 0, "y": 0, "w": 1, "h": 1}, "createdAt": "2026-01-01T00:00:00Z"})");
    // The number 7 is not a role name, so the role falls back to general and the rest of the team
    // still decodes.
    EXPECT_EQ(team.role, TeamRole::general);
    EXPECT_TRUE(team.extra.isEmpty());
}

TEST(ExtraKeys, ValuesKeepTheirKindAndSlashesAreWrittenPlain) {
    const BoardRect rect = decoded<BoardRect>(
        R"({"x": 0, "y": 0, "w": 0, "h": 0, "one": 1, "yes": true, "path": "a\/b", "big": 12345678901234567891})");
    auto object = rect.toJson();
    ASSERT_TRUE(object.ok());
    // The kinds are checked on the JSON object before any text is made, so that 1 turning into
    // true, or true into 1, shows up here.
    EXPECT_TRUE(object->value("one").isDouble());
    EXPECT_TRUE(object->value("yes").isBool());
    EXPECT_EQ(object->value("path").toString(), "a/b");
    const QByteArray text = storeEncoder().encode(rect).value();
    EXPECT_TRUE(text.contains(R"("path": "a/b")")) << text.toStdString();
    // The comma belongs to the check: without it, a value written as 1.0 or 10 would match as
    // well.
    EXPECT_TRUE(text.contains(R"("one": 1,)")) << text.toStdString();
    EXPECT_TRUE(text.contains(R"("yes": true)")) << text.toStdString();
    // The nearest double of 12345678901234567891.
    EXPECT_EQ(jsonValue(text).toObject().value("big").toNumber(), 12345678901234567891.0);
}

TEST(ExtraKeys, TheRecordsOwnFieldStandsOverAnExtraOfTheSameName) {
    BoardRect rect{1, 2, 3, 4, {}};
    // Filling extra by hand creates a clash that decoding does not, as it keeps known names out of
    // extra. On writing, x stays 1 and the string is dropped, while z has no rival and is added.
    rect.extra.insert("x", str("from extra"));
    rect.extra.insert("z", num(5));
    EXPECT_EQ(encodedValue(rect), jsonValue(R"({"x": 1, "y": 2, "w": 3, "h": 4, "z": 5})"));

    rect.extra.insert("bad", num(kNaN));
    auto written = rect.toJson();
    ASSERT_FALSE(written.ok());
    // Extras are written at the record's own level, so the path is the bare member name with no
    // extra in front of it.
    EXPECT_EQ(written.error().pathText(), "bad");
}

TEST(Lossy, KeepsAnUnreadableElementRaw) {
    const auto good = Lossy<BoardRect>::read(parseJson(R"({"x": 1, "y": 2, "w": 3, "h": 4})"));
    ASSERT_TRUE(good.value.has_value());
    EXPECT_FALSE(good.raw.has_value());

    // A rectangle without y, w and h cannot be read, so value stays empty and raw holds the input
    // unchanged. A readable element does the reverse.
    const auto bad = Lossy<BoardRect>::read(parseJson(R"({"x": 1})"));
    EXPECT_FALSE(bad.value.has_value());
    ASSERT_TRUE(bad.raw.has_value());
    EXPECT_EQ(*bad.raw, jsonValue(R"({"x": 1})"));

    // An absent element leaves both sides empty, because there is no input to keep either.
    const auto nothing = Lossy<BoardRect>::read(QJsonValue(QJsonValue::Undefined));
    EXPECT_FALSE(nothing.value || nothing.raw);
}

TEST(Lossy, DecodeLossyReadsElementByElementAndFailsOnlyOnANonArray) {
    struct Case {
        const char* member;
        bool ok;
        qsizetype values;
        qsizetype raws;
    };
    const char* rect = R"({"x": 0, "y": 0, "w": 1, "h": 1})";
    // A missing or null member counts as an empty array; an object or a string in its place is an
    // error. In the mixed row the two rectangles are read, while {"x": 1} and 7 become raw, giving
    // 2 and 2.
    const Case cases[] = {
        {"", true, 0, 0},
        {R"("items": null)", true, 0, 0},
        {R"("items": [])", true, 0, 0},
        {"\"items\": [RECT, {\"x\": 1}, RECT, 7]", true, 2, 2},
        {R"("items": {"x": 0})", false, 0, 0},
        {R"("items": "[]")", false, 0, 0},
    };
    for (const Case& c : cases) {
        QString member = QString::fromUtf8(c.member).replace("RECT", QString::fromUtf8(rect));
        const QJsonObject object = parseJson("{" + member.toUtf8() + "}").toObject();
        // The list starts with one entry to show that decodeLossy appends to it. The size must be
        // 1 plus the new raw items, and stay 1 when decoding fails.
        QList<JSONValue> raws{JSONValue::string("kept from before")};
        auto values = decodeLossy<BoardRect>("items", object, raws);
        EXPECT_EQ(values.ok(), c.ok) << c.member;
        if (values.ok())
            EXPECT_EQ(values->size(), c.values) << c.member;
        else
            EXPECT_EQ(values.error().pathText(), "items");
        EXPECT_EQ(raws.size(), 1 + c.raws) << c.member;
        EXPECT_EQ(raws.first(), JSONValue::string("kept from before"));
    }
}

TEST(Lossy, EncodeLossyWritesRecordsThenRawItemsAndAlwaysWritesTheMember) {
    QJsonObject object;
    // The result is an optional error, so an empty one means success. The record type is spelled
    // out because empty braces give the compiler nothing to deduce it from.
    ASSERT_FALSE(encodeLossy<BoardRect>({}, {}, "items", object).has_value());
    EXPECT_EQ(object.value("items"), QJsonValue(QJsonArray{}));

    const QList<BoardRect> rects{BoardRect{1, 1, 1, 1, {}}, BoardRect{2, 2, 2, 2, {}}};
    const QList<JSONValue> raws{jsonValue(R"({"broken": true})"), JSONValue::string("text")};
    // The same object is used again, so this call must replace the empty array left under items by
    // the first one.
    ASSERT_FALSE(encodeLossy(rects, raws, "items", object).has_value());
    EXPECT_EQ(JSONValue::fromJson(object.value("items")).value(),
              jsonValue(R"([{"x":1,"y":1,"w":1,"h":1}, {"x":2,"y":2,"w":2,"h":2}, {"broken": true}, "text"])"));

    auto failed = encodeLossy<BoardRect>({}, {num(kNaN)}, "items", object);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->pathText(), "items[0]");
}

TEST(ExtraKeys, DeeplyNestedUnknownMembersSurvive) {
    // Qt's reader accepts up to 1024 levels; the deepest value it accepts must come back whole.
    const QByteArray nested = QByteArray(1000, '[') + "\"deep\"" + QByteArray(1000, ']');
    // The surrounding object adds one level to the 1000 arrays, which makes 1001 and stays under
    // the reader's limit of 1024.
    const QByteArray text = R"({"x": 0, "y": 0, "w": 0, "h": 0, "nested": )" + nested + "}";
    const BoardRect rect = decoded<BoardRect>(text);
    const QByteArray saved = storeEncoder().encode(rect).value();
    EXPECT_EQ(jsonValue(saved), jsonValue(text));
    // Past the limit the parser must report an error. The brackets are balanced, so depth is the
    // only reason to refuse this text.
    EXPECT_FALSE(storeDecoder().parse(QByteArray(2000, '[') + QByteArray(2000, ']')).ok());
}
