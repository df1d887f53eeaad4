/*
 * Checks how a loop is read from JSON and written back: its defaults, its run state, and the
 * trigger, target and goal that each pick a case by their kind member. Tests build their input
 * from one template, swap in the parts under test, decode the result, and compare either the
 * record or its encoded members. Optional members fall back when missing or null, whereas an
 * unknown kind or an unusable payload fails the whole loop. Unknown members are kept only at the
 * top level of the loop, not inside its parts.
 */
#include "CobaltineKit/Records/LoopRecord.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

// A loop with only its required members; TRIGGER and TARGET stand for their objects.
QByteArray loop(const char* trigger = R"({"kind": "agentFinished"})", const char* target = R"({"kind": "all"})",
                const char* more = "") {
    // The replacements run one after another over the whole text, so an inserted trigger must not
    // contain the words TARGET or MORE in capitals. Lower-case member names are untouched because
    // the match is case-sensitive. A non-empty MORE must end with a comma, since createdAt follows
    // it directly.
    return QByteArray(R"({"id": "44444444-5555-4666-8777-888888888888", "name": "L", "instruction": "Go on",
                         "trigger": TRIGGER, "target": TARGET, MORE "createdAt": "2026-03-01T09:33:00Z"})")
        .replace("TRIGGER", trigger)
        .replace("TARGET", target)
        .replace("MORE", more);
}

}  // namespace

TEST(LoopRecord, OnlyRequiredMembersGiveASwitchedOffLoop) {
    const LoopRecord record = decoded<LoopRecord>(loop());
    // A missing stop reads as one without limits, and is written below as an empty object.
    EXPECT_TRUE(record.stop.isUnlimited());
    EXPECT_FALSE(record.enabled || record.keepRunningInOtherTabs);
    EXPECT_EQ(record.runs, 0);
    EXPECT_EQ(record.consecutiveCheckFailures, 0);
    EXPECT_FALSE(record.startedAt || record.lastRunAt || record.lastResult);
    // Defaults such as false, 0 and the empty stop are written out, but the unset startedAt,
    // lastRunAt and lastResult are left out. That makes 11 members here, and those three bring the
    // known keys to 14.
    EXPECT_EQ(encodedValue(record), jsonValue(R"({"id": "44444444-5555-4666-8777-888888888888", "name": "L",
        "instruction": "Go on", "trigger": {"kind": "agentFinished"}, "target": {"kind": "all"}, "stop": {},
        "keepRunningInOtherTabs": false, "enabled": false, "runs": 0, "consecutiveCheckFailures": 0,
        "createdAt": "2026-03-01T09:33:00Z"})"));
    EXPECT_EQ(LoopRecord::knownKeys().size(), 14);
}

TEST(LoopRecord, DefaultsForNullAndTheRunState) {
    const LoopRecord nulls = decoded<LoopRecord>(
        loop(R"({"kind": "agentFinished"})", R"({"kind": "all"})",
             R"("stop": null, "enabled": null, "runs": null, "startedAt": null, "lastResult": null,)"));
    // Null in an optional member must give the same record as leaving the member out.
    EXPECT_EQ(nulls, decoded<LoopRecord>(loop()));

    const LoopRecord running = decoded<LoopRecord>(
        loop(R"({"kind": "agentFinished"})", R"({"kind": "all"})",
             R"("enabled": true, "keepRunningInOtherTabs": true, "runs": 3, "consecutiveCheckFailures": 2,
           "startedAt": "2026-03-01T12:00:00+02:00", "lastRunAt": "2026-03-01T10:05:00Z", "lastResult": "Sent to 2 consoles",)"));
    EXPECT_EQ(running.runs, 3);
    EXPECT_EQ(running.consecutiveCheckFailures, 2);
    // The input 12:00 at +02:00 is 10:00 in UTC. QDateTime compares instants, so this line would
    // also hold if the offset had been kept; the check on the written text below shows that it is
    // converted to UTC.
    EXPECT_EQ(running.startedAt, QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    const auto members = encodedValue(running).toObject();
    EXPECT_EQ(members.value("startedAt"), JSONValue::string("2026-03-01T10:00:00Z"));
    EXPECT_EQ(members.value("lastResult"), JSONValue::string("Sent to 2 consoles"));
    EXPECT_EQ(decoded<LoopRecord>(storeEncoder().encode(running).value()), running);
}

TEST(LoopRecord, KeepsUnknownTopLevelMembersButNotThoseInsideItsParts) {
    const LoopRecord record = decoded<LoopRecord>(loop(
        R"({"kind": "schedule", "minutes": 30, "jitter": 5})",
        R"({"kind": "team", "id": "11111111-2222-4333-8444-555555555555", "note": "x"})",
        R"("color": {"r": 1, "g": [0.5]}, "stop": {"afterMinutes": 90, "until": "never", "goal": {"kind": "command", "command": "make test", "shell": "sh"}},)"));
    // Only color reaches extra. The unknown jitter, note, until and shell sit inside the trigger,
    // target, stop and goal, and are gone once the loop is written again.
    EXPECT_EQ(record.extra.keys(), QStringList{"color"});
    EXPECT_EQ(record.extra.value("color"), jsonValue(R"({"r": 1, "g": [0.5]})"));
    const auto members = encodedValue(record).toObject();
    EXPECT_EQ(members.value("trigger"), jsonValue(R"({"kind": "schedule", "minutes": 30})"));
    EXPECT_EQ(members.value("target"), jsonValue(R"({"kind": "team", "id": "11111111-2222-4333-8444-555555555555"})"));
    EXPECT_EQ(members.value("stop"),
              jsonValue(R"({"afterMinutes": 90, "goal": {"kind": "command", "command": "make test"}})"));
    EXPECT_EQ(members.value("color"), record.extra.value("color"));
}

TEST(LoopRecord, UnionsReadTheirCasesAndPayloads) {
    struct Case {
        const char* trigger;
        const char* target;
        const char* stop;
        LoopTrigger expectedTrigger;
        LoopTarget expectedTarget;
        LoopStop expectedStop;
    };
    // Written here in capitals but in lower case in the JSON below, so the comparison also shows
    // that the letter case of a UUID does not matter.
    const QUuid a = parseUuid(u"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9").value();
    const QUuid b = parseUuid(u"11111111-2222-4333-8444-555555555555").value();
    // In the first row isRegex is missing and reads as false, the ids keep their order b, a, and
    // the judge goal ignores the command member that belongs to the other goal. The second row
    // shows that an empty list of consoles is accepted and differs from targeting all of them.
    // LoopStop takes the run limit first and the goal last.
    const Case cases[] = {
        {R"({"kind": "outputContains", "text": "DONE"})",
         R"({"kind": "consoles", "ids": ["11111111-2222-4333-8444-555555555555", "0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"]})",
         R"({"goal": {"kind": "judge", "question": "Done?", "command": "ignored"}})",
         LoopTrigger::outputContains("DONE", false), LoopTarget::consoles({b, a}),
         LoopStop{{}, {}, LoopGoal::agentJudges("Done?")}},
        {R"({"kind": "outputContains", "text": "^ok$", "isRegex": true})", R"({"kind": "consoles", "ids": []})",
         R"({"afterRuns": 4})", LoopTrigger::outputContains("^ok$", true), LoopTarget::consoles({}),
         LoopStop{4, {}, {}}},
        {R"({"kind": "schedule", "minutes": 2})", R"({"kind": "all"})", "{}", LoopTrigger::schedule(2),
         LoopTarget::allConsoles(), LoopStop{}},
    };
    for (const Case& c : cases) {
        const QByteArray more = QByteArray("\"stop\": ") + c.stop + ",";
        const LoopRecord record = decoded<LoopRecord>(loop(c.trigger, c.target, more.constData()));
        EXPECT_EQ(record.trigger, c.expectedTrigger) << c.trigger;
        EXPECT_EQ(record.target, c.expectedTarget) << c.target;
        EXPECT_EQ(record.stop, c.expectedStop) << c.stop;
        // Each loop is also written to text and read again, so a payload that is read but not
        // written would show up as a difference.
        EXPECT_EQ(decoded<LoopRecord>(storeEncoder().encode(record).value()), record) << c.trigger;
    }
    // "isRegex" is written also when false.
    EXPECT_EQ(encodedValue(LoopTrigger::outputContains("x", false)),
              jsonValue(R"({"kind": "outputContains", "text": "x", "isRegex": false})"));
    // Equality looks at the current case's payload only.
    LoopTrigger finished = LoopTrigger::agentFinished();
    finished.minutes = 9;
    EXPECT_EQ(finished, LoopTrigger::agentFinished());
    // The order of the ids counts, so the same two consoles swapped make a different target.
    // Likewise, goals with the same text differ when their kinds do.
    EXPECT_NE(LoopTarget::consoles({a, b}), LoopTarget::consoles({b, a}));
    EXPECT_NE(LoopGoal::commandPasses("x"), LoopGoal::agentJudges("x"));
}

TEST(LoopRecord, UnknownKindsAndMissingPayloadsFailTheLoop) {
    struct Case {
        const char* trigger;
        const char* target;
        const char* stop;
        const char* description;  // of an unknown kind; empty for other failures
    };
    // Kinds are matched by exact letter case, so All and AgentFinished are as unknown as onCommit.
    // The rows with an empty description cover missing or wrongly typed payloads, such as minutes
    // given as "5", a fractional afterRuns of 1.5, or an array in place of stop, where null would
    // be accepted.
    const Case cases[] = {
        {R"({"kind": "onCommit"})", R"({"kind": "all"})", "null", "unknown loop trigger onCommit"},
        {R"({"kind": "agentFinished"})", R"({"kind": "All"})", "null", "unknown loop target All"},
        {R"({"kind": "agentFinished"})", R"({"kind": "all"})", R"({"goal": {"kind": "vote"}})",
         "unknown loop goal vote"},
        {R"({"kind": "AgentFinished"})", R"({"kind": "all"})", "null", "unknown loop trigger AgentFinished"},
        {R"({"kind": "agentFinished"})", R"({"kind": "team"})", "null", ""},
        {R"({"kind": "agentFinished"})", R"({"kind": "consoles"})", "null", ""},
        {R"({"kind": "agentFinished"})", R"({"kind": "consoles", "ids": ["x"]})", "null", ""},
        {R"({"kind": "schedule"})", R"({"kind": "all"})", "null", ""},
        {R"({"kind": "schedule", "minutes": "5"})", R"({"kind": "all"})", "null", ""},
        {R"({"kind": "outputContains"})", R"({"kind": "all"})", "null", ""},
        {R"({"kind": "outputContains", "text": "x", "isRegex": "yes"})", R"({"kind": "all"})", "null", ""},
        {R"({"minutes": 5})", R"({"kind": "all"})", "null", ""},
        {R"({"kind": 3})", R"({"kind": "all"})", "null", ""},
        {R"({"kind": "agentFinished"})", R"({"kind": "all"})", R"({"goal": {"kind": "judge", "command": "x"}})", ""},
        {R"({"kind": "agentFinished"})", R"({"kind": "all"})", R"({"afterRuns": 1.5})", ""},
        {R"({"kind": "agentFinished"})", R"({"kind": "all"})", R"([])", ""},
        {"null", R"({"kind": "all"})", "null", ""},
    };
    for (const Case& c : cases) {
        const QByteArray more = QByteArray("\"stop\": ") + c.stop + ",";
        const CodingError error = decodeError<LoopRecord>(loop(c.trigger, c.target, more.constData()));
        // The error is examined only for unknown kinds; in the other rows it is enough that
        // decoding fails. The last path element is compared rather than the full path because the
        // parent differs: trigger, target, or the goal inside stop.
        if (*c.description) {
            EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted) << c.description;
            EXPECT_EQ(error.description(), c.description);
            EXPECT_EQ(error.codingPath().last(), "kind");
        }
    }
    EXPECT_EQ(decodeError<LoopRecord>(loop(R"({"kind": "onCommit"})")).pathText(), "trigger.kind");
    // Removes one member at a time from an otherwise valid loop, so a failure can only come from
    // that member.
    for (const char* required : {"id", "name", "instruction", "createdAt"}) {
        QJsonObject object = parseJson(loop()).toObject();
        object.remove(QString::fromUtf8(required));
        EXPECT_FALSE(LoopRecord::fromJson(object).ok()) << required;
    }
}
