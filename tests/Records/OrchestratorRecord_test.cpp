/*
 * Checks how an orchestrator's links and log are read, written and kept short. Its arrays may be
 * missing, but a bad link fails the whole record, whereas a bad log line is merely skipped.
 * Appending to the log also trims it, which bounds its length at fifty lines.
 */
#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

// The number gives each line its own time and text, so a test can tell from the text which lines
// remain.
OrchestratorLogLine line(int n) {
    return OrchestratorLogLine{QDateTime::fromSecsSinceEpoch(1'700'000'000 + n, Qt::UTC),
                               OrchestratorLogLine::Kind::info, QString::number(n)};
}

}  // namespace

TEST(OrchestratorRecord, MissingArraysReadEmptyAndAreWritten) {
    const OrchestratorRecord record = decoded<OrchestratorRecord>(
        R"({"id": "22222222-3333-4444-8555-666666666666", "name": "O", "frame": {"x":0,"y":0,"w":1,"h":1},
            "linkedTeamIds": null})");
    EXPECT_TRUE(record.linkedTeamIds.isEmpty() && record.linkedConsoleIds.isEmpty() && record.log.isEmpty());
    const auto members = encodedValue(record).toObject();
    // A missing or null array is written as an empty one, so the member is present after saving.
    for (const char* key : {"linkedTeamIds", "linkedConsoleIds", "log"})
        EXPECT_EQ(members.value(key), JSONValue::array({})) << key;
}

TEST(OrchestratorRecord, UnreadableLogLinesAreDropped) {
    const OrchestratorRecord record = decoded<OrchestratorRecord>(
        R"({"id": "22222222-3333-4444-8555-666666666666", "name": "O", "frame": {"x":0,"y":0,"w":1,"h":1},
            "log": [
              {"at": "2026-03-01T09:31:00Z", "kind": "you", "text": "one", "extra": 1},
              {"at": "2026-03-01T09:31:01Z", "kind": "shout", "text": "unknown kind"},
              {"at": "2026-03-01T09:31:02Z", "kind": "ai"},
              "a string",
              {"at": "2026-03-01T09:31:03.5Z", "kind": "ai", "text": "fractional date"},
              {"at": "2026-03-01T09:31:04Z", "kind": "error", "text": "two"}
            ]})");
    // Four of the six entries go: the unknown kind shout, the line without text, the plain string,
    // and the date with fractional seconds. The order of the remaining two is kept, and the
    // dropped ones leave no trace in extra.
    ASSERT_EQ(record.log.size(), 2);
    EXPECT_EQ(record.log[0].text, "one");
    EXPECT_EQ(record.log[1].kind, OrchestratorLogLine::Kind::error);
    EXPECT_TRUE(record.extra.isEmpty());
    // A line keeps nothing it does not know.
    EXPECT_EQ(encodedValue(record.log[0]),
              jsonValue(R"({"at": "2026-03-01T09:31:00Z", "kind": "you", "text": "one"})"));
}

TEST(OrchestratorRecord, LinksMustBeUuidsAndLogMustBeAnArray) {
    // In contrast to log lines, one invalid link is not skipped. A single string is not taken as a
    // list of one, an object cannot stand in for the log, and the last text fails for lack of a
    // name.
    const char* broken[] = {
        R"({"id": "22222222-3333-4444-8555-666666666666", "name": "O", "frame": {"x":0,"y":0,"w":1,"h":1}, "linkedConsoleIds": ["nope"]})",
        R"({"id": "22222222-3333-4444-8555-666666666666", "name": "O", "frame": {"x":0,"y":0,"w":1,"h":1}, "linkedTeamIds": "11111111-2222-4333-8444-555555555555"})",
        R"({"id": "22222222-3333-4444-8555-666666666666", "name": "O", "frame": {"x":0,"y":0,"w":1,"h":1}, "log": {}})",
        R"({"id": "22222222-3333-4444-8555-666666666666", "frame": {"x":0,"y":0,"w":1,"h":1}})",
    };
    for (const char* text : broken) EXPECT_FALSE(OrchestratorRecord::fromJson(parseJson(text)).ok()) << text;
}

TEST(OrchestratorRecord, AppendLogKeepsTheLatestFifty) {
    struct Case {
        int before;
        int after;
    };
    // A log that is already too long is cut down in one step, not just by one line.
    for (const Case c : {Case{0, 1}, Case{49, 50}, Case{50, 50}, Case{70, 50}}) {
        OrchestratorRecord record;
        for (int i = 0; i < c.before; ++i) record.log.append(line(i));
        record.appendLog(line(1000));
        ASSERT_EQ(record.log.size(), c.after) << c.before;
        EXPECT_EQ(record.log.last().text, "1000");
        if (c.before >= 50) {
            // With 70 lines numbered 0 to 69, appending makes 71 and the oldest 21 are dropped, so
            // the first one left is 21, which is 70 - 49.
            EXPECT_EQ(record.log.first().text, QString::number(c.before - 49)) << c.before;
        }
    }
}
