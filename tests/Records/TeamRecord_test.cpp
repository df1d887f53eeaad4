#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Records/TeamRecord.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

const char* kTeam = R"({"id": "11111111-2222-4333-8444-555555555555", "name": "Web", ROLE
                        "frame": {"x": 0, "y": 0, "w": 700, "h": 480}, "createdAt": "2026-03-01T09:29:00Z"})";

QByteArray team(const char* role) { return QByteArray(kTeam).replace("ROLE", role); }

OrchestratorLogLine line(int n) {
    return OrchestratorLogLine{QDateTime::fromSecsSinceEpoch(1'700'000'000 + n, Qt::UTC),
                               OrchestratorLogLine::Kind::info, QString::number(n)};
}

}  // namespace

TEST(TeamRole, TitlesColoursAndRawValues) {
    struct Row {
        TeamRole role;
        const char* raw;
        const char* title;
        const char* colour;
    };
    const Row rows[] = {
        {TeamRole::frontend, "frontend", "Frontend", "#e8a33c"}, {TeamRole::backend, "backend", "Backend", "#b49cff"},
        {TeamRole::testing, "testing", "Testing", "#4cc38a"},    {TeamRole::review, "review", "Review", "#5b9cf6"},
        {TeamRole::design, "design", "Design", "#e86fb0"},       {TeamRole::docs, "docs", "Docs", "#3fc7c7"},
        {TeamRole::security, "security", "Security", "#f07c6c"}, {TeamRole::general, "general", "General", "#9a9aa0"},
    };
    ASSERT_EQ(std::size(rows), allTeamRoles.size());
    for (std::size_t i = 0; i < allTeamRoles.size(); ++i) {
        EXPECT_EQ(allTeamRoles[i], rows[i].role);
        EXPECT_EQ(rawValue(rows[i].role), rows[i].raw);
        EXPECT_EQ(title(rows[i].role), rows[i].title);
        EXPECT_EQ(colorHex(rows[i].role), rows[i].colour);
        EXPECT_EQ(fromRawValue<TeamRole>(QString::fromUtf8(rows[i].raw)), rows[i].role);
    }
    EXPECT_FALSE(fromRawValue<TeamRole>(u"Frontend").has_value());
}

TEST(TeamRecord, AMissingOrUnknownRoleReadsAsGeneral) {
    struct Case {
        const char* role;
        TeamRole expected;
    };
    const Case cases[] = {
        {R"("role": "testing",)", TeamRole::testing}, {"", TeamRole::general},
        {R"("role": "qa",)", TeamRole::general},      {R"("role": "Testing",)", TeamRole::general},
        {R"("role": null,)", TeamRole::general},      {R"("role": ["testing"],)", TeamRole::general},
    };
    for (const Case& c : cases) {
        const TeamRecord record = decoded<TeamRecord>(team(c.role));
        EXPECT_EQ(record.role, c.expected) << c.role;
        EXPECT_TRUE(record.extra.isEmpty()) << c.role;
        EXPECT_EQ(encodedValue(record).toObject().value("role"), JSONValue::string(rawValue(c.expected))) << c.role;
    }
}

TEST(TeamRecord, RequiredMembersAndUnknownMembers) {
    for (
        const char* broken :
        {R"({"name": "x", "frame": {"x":0,"y":0,"w":1,"h":1}, "createdAt": "2026-03-01T09:29:00Z"})",
         R"({"id": "11111111-2222-4333-8444-555555555555", "name": "x", "createdAt": "2026-03-01T09:29:00Z"})",
         R"({"id": "11111111-2222-4333-8444-555555555555", "name": 4, "frame": {"x":0,"y":0,"w":1,"h":1}, "createdAt": "2026-03-01T09:29:00Z"})",
         R"({"id": "11111111-2222-4333-8444-555555555555", "name": "x", "frame": {"x":0,"y":0,"w":1,"h":1}})"})
        EXPECT_FALSE(TeamRecord::fromJson(parseJson(broken)).ok()) << broken;

    const QByteArray text = team(R"("role": "docs", "collapsed": false, "style": {"border": [1, "dashed"]},)");
    const TeamRecord record = decoded<TeamRecord>(text);
    EXPECT_EQ(record.extra.keys(), (QStringList{"collapsed", "style"}));
    EXPECT_EQ(encodedValue(record), jsonValue(text));
}

TEST(OrchestratorRecord, MissingArraysReadEmptyAndAreWritten) {
    const OrchestratorRecord record = decoded<OrchestratorRecord>(
        R"({"id": "22222222-3333-4444-8555-666666666666", "name": "O", "frame": {"x":0,"y":0,"w":1,"h":1},
            "linkedTeamIds": null})");
    EXPECT_TRUE(record.linkedTeamIds.isEmpty() && record.linkedConsoleIds.isEmpty() && record.log.isEmpty());
    const auto members = encodedValue(record).toObject();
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
    ASSERT_EQ(record.log.size(), 2);
    EXPECT_EQ(record.log[0].text, "one");
    EXPECT_EQ(record.log[1].kind, OrchestratorLogLine::Kind::error);
    EXPECT_TRUE(record.extra.isEmpty());
    // A line keeps nothing it does not know.
    EXPECT_EQ(encodedValue(record.log[0]),
              jsonValue(R"({"at": "2026-03-01T09:31:00Z", "kind": "you", "text": "one"})"));
}

TEST(OrchestratorRecord, LinksMustBeUuidsAndLogMustBeAnArray) {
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
    for (const Case c : {Case{0, 1}, Case{49, 50}, Case{50, 50}, Case{70, 50}}) {
        OrchestratorRecord record;
        for (int i = 0; i < c.before; ++i) record.log.append(line(i));
        record.appendLog(line(1000));
        ASSERT_EQ(record.log.size(), c.after) << c.before;
        EXPECT_EQ(record.log.last().text, "1000");
        if (c.before >= 50) {
            EXPECT_EQ(record.log.first().text, QString::number(c.before - 49)) << c.before;
        }
    }
}
