/*
 * Checks how ConsoleRecord is read from and written to JSON. The `console` helper produces a valid
 * record as bytes, with members changed or taken out, and the tests decode it to see which defects
 * are refused and which fall back to a default. Others encode records again and compare members or
 * whole records, so reading and writing are held to the same format. Table rows carry a label that
 * is printed on failure.
 */
#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

// A readable console with the members of `patch` set and those named in `remove` taken out.
QByteArray console(const QJsonObject& patch = {}, const QStringList& remove = {}) {
    // Valid as it stands, so a failing decode can be put down to the patch or the removal.
    // `resumeSessionId`, `teamId` and `claudeAccountId` are left out here.
    QJsonObject object = parseJson(R"({
        "id": "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9",
        "agent": "codex",
        "name": "Codex 1",
        "colorDot": "#5b9cf6",
        "frame": {"x": 10, "y": 20, "w": 640, "h": 400},
        "cwd": "/home/ada/p",
        "sessionId": null,
        "permissionMode": null,
        "createdAt": "2026-03-01T09:30:00Z",
        "lastState": "ready"
    })")
                             .toObject();
    // Removal comes second, so a key named in both arguments ends up absent.
    for (auto it = patch.constBegin(); it != patch.constEnd(); ++it) object.insert(it.key(), it.value());
    for (const QString& key : remove) object.remove(key);
    return storeEncoder().encodeValue(object).value();
}

// A member that is present with the value null, as opposed to one taken out through `remove`; the
// tables try both where the two could differ.
const QJsonValue kNull(QJsonValue::Null);

}  // namespace

TEST(ConsoleRecord, FailsForEveryReasonOfTheList) {
    struct Case {
        const char* what;
        QJsonObject patch;
        QStringList remove;
    };
    // Lacks the last group of twelve digits.
    const QJsonValue notAUuid("0a1b2c3d-4e5f-4061-8293");
    // Each row breaks a single member of the valid record, so its failure has one cause. Wrong
    // types are refused and not converted: the text "1" or `true` is no coordinate, and a number
    // is no date.
    const Case cases[] = {
        {"id absent", {}, {"id"}},
        {"id null", {{"id", kNull}}, {}},
        {"id not a UUID", {{"id", notAUuid}}, {}},
        {"agent absent", {}, {"agent"}},
        {"agent with a capital", {{"agent", "Claude"}}, {}},
        {"agent not a string", {{"agent", 1}}, {}},
        {"agent unknown", {{"agent", "bash"}}, {}},
        {"name absent", {}, {"name"}},
        {"name a number", {{"name", 3}}, {}},
        {"colorDot a number", {{"colorDot", 0xe8a33c}}, {}},
        {"frame absent", {}, {"frame"}},
        {"frame null", {{"frame", kNull}}, {}},
        {"frame an array", {{"frame", QJsonArray{1, 2, 3, 4}}}, {}},
        {"frame without h", {{"frame", QJsonObject{{"x", 1}, {"y", 1}, {"w", 1}}}}, {}},
        {"frame with a string", {{"frame", QJsonObject{{"x", "1"}, {"y", 1}, {"w", 1}, {"h", 1}}}}, {}},
        {"frame with a boolean", {{"frame", QJsonObject{{"x", true}, {"y", 1}, {"w", 1}, {"h", 1}}}}, {}},
        {"cwd absent", {}, {"cwd"}},
        {"sessionId a number", {{"sessionId", 5}}, {}},
        {"resumeSessionId an object", {{"resumeSessionId", QJsonObject{}}}, {}},
        {"permissionMode unknown", {{"permissionMode", "yolo"}}, {}},
        {"createdAt absent", {}, {"createdAt"}},
        {"createdAt with a fraction", {{"createdAt", "2026-03-01T09:30:00.250Z"}}, {}},
        {"createdAt without a zone", {{"createdAt", "2026-03-01T09:30:00"}}, {}},
        {"createdAt a number", {{"createdAt", 1700000000}}, {}},
        {"teamId not a UUID", {{"teamId", notAUuid}}, {}},
    };
    for (const Case& c : cases) {
        auto result = ConsoleRecord::fromJson(parseJson(console(c.patch, c.remove)));
        // EXPECT rather than ASSERT, so one wrongly accepted row does not hide the rows after it.
        EXPECT_FALSE(result.ok()) << c.what;
    }
    EXPECT_FALSE(ConsoleRecord::fromJson(QJsonValue(QJsonArray{})).ok());
    // The error must name the nested member that is missing, not just `frame`.
    EXPECT_EQ(decodeError<ConsoleRecord>(console({{"frame", QJsonObject{{"x", 1}, {"y", 1}, {"w", 1}}}})).pathText(),
              "frame.h");
}

TEST(ConsoleRecord, OptionalAndLenientMembersFallBack) {
    struct Case {
        const char* what;
        QJsonObject patch;
        QStringList remove;
        std::function<bool(const ConsoleRecord&)> check;
    };
    const QString notAUuid = QStringLiteral("not-a-uuid");
    // These defects do not cost the user the console: an unknown or mistyped `lastState` becomes
    // ready, and a malformed `claudeAccountId` becomes none. A malformed `teamId`, in contrast, is
    // refused in the table above; only null is accepted for it here.
    const Case cases[] = {
        {"colorDot absent", {}, {"colorDot"}, [](auto& r) { return r.colorDot == "#e8a33c"; }},
        {"colorDot null", {{"colorDot", kNull}}, {}, [](auto& r) { return r.colorDot == "#e8a33c"; }},
        {"sessionId absent", {}, {"sessionId"}, [](auto& r) { return !r.sessionId; }},
        {"permissionMode absent", {}, {"permissionMode"}, [](auto& r) { return !r.permissionMode; }},
        {"permissionMode auto",
         {{"permissionMode", "auto"}},
         {},
         [](auto& r) { return r.permissionMode == PermissionMode::autoMode; }},
        {"lastState unknown",
         {{"lastState", "sleeping"}},
         {},
         [](auto& r) { return r.lastState == ConsoleState::ready; }},
        {"lastState a number", {{"lastState", 2}}, {}, [](auto& r) { return r.lastState == ConsoleState::ready; }},
        {"lastState null", {{"lastState", kNull}}, {}, [](auto& r) { return r.lastState == ConsoleState::ready; }},
        {"lastState absent", {}, {"lastState"}, [](auto& r) { return r.lastState == ConsoleState::ready; }},
        {"lastState needsYou",
         {{"lastState", "needsYou"}},
         {},
         [](auto& r) { return r.lastState == ConsoleState::needsYou; }},
        {"claudeAccountId not a UUID", {{"claudeAccountId", notAUuid}}, {}, [](auto& r) { return !r.claudeAccountId; }},
        {"claudeAccountId a number", {{"claudeAccountId", 4}}, {}, [](auto& r) { return !r.claudeAccountId; }},
        {"teamId null", {{"teamId", kNull}}, {}, [](auto& r) { return !r.teamId; }},
        {"frame in integers",
         {},
         {},
         [](auto& r) {
             return r.frame == BoardRect{10.0, 20.0, 640.0, 400.0, {}};
         }},
    };
    for (const Case& c : cases) {
        auto result = ConsoleRecord::fromJson(parseJson(console(c.patch, c.remove)));
        // Must stop here on failure, because the following lines use the decoded value.
        ASSERT_TRUE(result.ok()) << c.what << ": " << result.error().message().toStdString();
        EXPECT_TRUE(c.check(result.value())) << c.what;
        // A known member whose value was replaced by a default must not turn up among the unknown
        // ones, or it would be written back.
        EXPECT_TRUE(result->extra.isEmpty()) << c.what;
    }
}

TEST(ConsoleRecord, WritesNoneAsNullOrLeavesItOut) {
    // Starts from input that needs the fallbacks, to show that the defaults are what gets written.
    const ConsoleRecord record = decoded<ConsoleRecord>(
        console({{"lastState", "dozing"}, {"claudeAccountId", "nope"}}, {"colorDot", "sessionId", "permissionMode"}));
    const JSONValue written = encodedValue(record);
    // `sessionId` and `permissionMode` are written as null when empty, whereas `resumeSessionId`,
    // `teamId` and `claudeAccountId` are left out. The id comes back in capitals, "dozing" has
    // become "ready", and the default colour is written out.
    EXPECT_EQ(written, jsonValue(R"({
        "id": "0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9",
        "agent": "codex",
        "name": "Codex 1",
        "colorDot": "#e8a33c",
        "frame": {"x": 10, "y": 20, "w": 640, "h": 400},
        "cwd": "/home/ada/p",
        "sessionId": null,
        "permissionMode": null,
        "createdAt": "2026-03-01T09:30:00Z",
        "lastState": "ready"
    })"));

    ConsoleRecord full = record;
    full.sessionId = "s-1";
    full.permissionMode = PermissionMode::defaultMode;
    full.resumeSessionId = "s-0";
    full.teamId = QUuid::createUuid();
    // Has to precede `withClaudeAccount`: the record is still a Codex one, and for that kind the
    // account would not be kept.
    full.agent = AgentKind::claude;
    full = full.withClaudeAccount(QUuid::createUuid());
    const JSONValue::Object members = encodedValue(full).toObject();
    EXPECT_EQ(members.value("sessionId"), JSONValue::string("s-1"));
    EXPECT_EQ(members.value("permissionMode"), JSONValue::string("default"));
    EXPECT_EQ(members.value("resumeSessionId"), JSONValue::string("s-0"));
    EXPECT_EQ(members.value("teamId"), JSONValue::string(formatUuid(*full.teamId)));
    EXPECT_EQ(members.value("claudeAccountId"), JSONValue::string(formatUuid(*full.claudeAccountId)));
    // With every optional member filled, encoding and decoding must give back an equal record.
    EXPECT_EQ(decoded<ConsoleRecord>(storeEncoder().encode(full).value()), full);
}

TEST(ConsoleRecord, WithClaudeAccountOnlyForClaude) {
    ConsoleRecord record = decoded<ConsoleRecord>(console());
    const QUuid account = QUuid::createUuid();
    // The kind is changed on the same record, and the result is read from the returned copy.
    // Asking for an account on a Codex or Terminal console yields none instead of an error.
    for (AgentKind kind : allAgentKinds) {
        record.agent = kind;
        const auto copy = record.withClaudeAccount(account);
        EXPECT_EQ(copy.claudeAccountId, kind == AgentKind::claude ? std::optional(account) : std::nullopt);
    }
}

TEST(ConsoleRecord, ExtraTakesPartInEquality) {
    const ConsoleRecord a = decoded<ConsoleRecord>(console({{"pinned", true}}));
    // `true` and 1 are different JSON values, so two records that differ only in this unknown
    // member are unequal.
    const ConsoleRecord b = decoded<ConsoleRecord>(console({{"pinned", 1}}));
    EXPECT_NE(a, b);
    // The unknown member survives being written and read, with its type intact.
    EXPECT_EQ(a, decoded<ConsoleRecord>(storeEncoder().encode(a).value()));
    EXPECT_EQ(a.extra.value("pinned"), JSONValue::boolean(true));
}
