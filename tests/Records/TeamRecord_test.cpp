/*
 * Tests the fixed table of team roles and how a team record is read and written. The role is the
 * lenient part: whatever cannot be matched becomes general, while a fault in the id, name, frame
 * or creation date fails the record. The JSON is built from one template whose role slot each test
 * fills in, then decoded, checked and encoded again for comparison.
 */
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Records/TeamRecord.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace cobaltine::testing;

namespace {

// ROLE stands where a whole member may go, so this is not valid JSON until team() has replaced it.
// The text put in must end with a comma or be empty.
const char* kTeam = R"({"id": "11111111-2222-4333-8444-555555555555", "name": "Web", ROLE
                        "frame": {"x": 0, "y": 0, "w": 700, "h": 480}, "createdAt": "2026-03-01T09:29:00Z"})";

QByteArray team(const char* role) { return QByteArray(kTeam).replace("ROLE", role); }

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
    // The sizes are compared first because the loop uses one index for both arrays. The order of
    // allTeamRoles is fixed by this table as well.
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
        // The unmatched role text is not kept as an unknown member. A record that had "qa" is
        // therefore saved with "general", and the old text is gone.
        EXPECT_TRUE(record.extra.isEmpty()) << c.role;
        EXPECT_EQ(encodedValue(record).toObject().value("role"), JSONValue::string(rawValue(c.expected))) << c.role;
    }
}

TEST(TeamRecord, RequiredMembersAndUnknownMembers) {
    // In turn: no id, no frame, a number as the name, and no creation date.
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
    // The values can match exactly because the text already names its role, its date is in UTC
    // with whole seconds, and the id has no letters that writing in upper case could change.
    EXPECT_EQ(encodedValue(record), jsonValue(text));
}
