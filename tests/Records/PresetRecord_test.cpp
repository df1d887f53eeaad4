/*
 * Checks presets, which describe a board's teams and orchestrators without its identities.
 * Consoles are reduced to seats holding an agent and an optional permission mode, and
 * orchestrators refer to teams by position in the preset's list instead of by id. The tests cover
 * the built-in preset, reading and writing JSON, and making a preset from a live board. Decoding
 * is stricter than for records: unknown members are dropped, and an unknown role is an error
 * instead of falling back.
 */
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/Workspace.h"

#include "support/RecordJson.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace cobaltine;

TEST(PresetLibrary, DevHQ) {
    ASSERT_EQ(PresetLibrary::builtIn().size(), 1);
    const PresetRecord& devHQ = PresetLibrary::builtIn().first();
    // The id is a fixed value, unlike the new one each preset taken from a board receives.
    EXPECT_EQ(devHQ.id, QUuid(QStringLiteral("D0D0D0D0-0000-4000-8000-000000000001")));
    EXPECT_EQ(devHQ.name, QStringLiteral("Dev HQ"));
    EXPECT_TRUE(devHQ.builtIn);
    const QList<TeamSeat> four(4, TeamSeat{AgentKind::claude, std::nullopt});
    const QList<PresetTeam> teams{{"Frontend", TeamRole::frontend, four},
                                  {"Backend", TeamRole::backend, four},
                                  {"Review", TeamRole::review, four}};
    EXPECT_EQ(devHQ.teams, teams);
    // The numbers are positions in the list of teams above: 0 is Frontend, 1 is Backend and 2 is
    // Review.
    EXPECT_EQ(devHQ.orchestrators, (QList<PresetOrchestrator>{{"Orchestrator", {0, 1, 2}}}));
}

TEST(PresetRecord, Coding) {
    const QByteArray full = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","name":"a\/b","builtIn":false,"extra":1,
        "teams":[{"name":"API","role":"backend","seats":[{"agent":"codex","permissionMode":"plan"},{"agent":"claude"},
                 {"agent":"zsh","permissionMode":null}]}],
        "orchestrators":[{"name":"O","teamIndexes":[0,7]}]})";
    const auto preset = cobaltine::testing::decoded<PresetRecord>(full);
    EXPECT_EQ(preset.name, QStringLiteral("a/b"));  // an escaped slash reads as a slash
    ASSERT_EQ(preset.teams.size(), 1);
    EXPECT_EQ(preset.teams[0].seats, (QList<TeamSeat>{{AgentKind::codex, PermissionMode::plan},
                                                      {AgentKind::claude, std::nullopt},
                                                      {AgentKind::zsh, std::nullopt}}));
    // Index 7 is kept although the preset has a single team, so decoding does not check the range.
    // Code that uses these indexes has to do so itself.
    EXPECT_EQ(preset.orchestrators[0].teamIndexes, (QList<qint64>{0, 7}));

    // Unknown keys are not kept; a seat without a permission mode is written without the key.
    const QJsonObject written = preset.toJson().value();
    EXPECT_FALSE(written.contains("extra"));
    const QJsonArray seats = written["teams"].toArray()[0].toObject()["seats"].toArray();
    EXPECT_EQ(seats[0].toObject(), (QJsonObject{{"agent", "codex"}, {"permissionMode", "plan"}}));
    EXPECT_EQ(seats[1].toObject(), (QJsonObject{{"agent", "claude"}}));
    EXPECT_EQ(JsonCoding<PresetRecord>::decode(written).value(), preset);

    // Each entry changes one piece of the valid text above, so the named fault is the only reason
    // for decoding to fail.
    const struct {
        const char* name;
        QByteArray from;
        QByteArray to;
    } failures[] = {
        {"role outside the eight, no fallback", R"("role":"backend")", R"("role":"wizard")"},
        {"unknown agent", R"("agent":"codex")", R"("agent":"bash")"},
        {"unknown permission mode", R"("permissionMode":"plan")", R"("permissionMode":"yolo")"},
        {"missing builtIn", R"("builtIn":false,)", ""},
        {"missing seats", R"("role":"backend","seats")", R"("role":"backend","chairs")"},
        {"fractional team index", "[0,7]", "[0.5]"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        QByteArray text = full;
        // Without this check, a later edit to the text could make the replacement match nothing,
        // and the case would test the unchanged, valid preset.
        ASSERT_TRUE(text.contains(c.from));
        text.replace(c.from, c.to);
        cobaltine::testing::decodeError<PresetRecord>(text);
    }
}

TEST(PresetRecord, TakenFromABoard) {
    Workspace board = Workspace::create("Main", "/p");
    TeamRecord t1{QUuid::createUuid(), "T1", TeamRole::testing, {}, QDateTime::currentDateTimeUtc(), {}};
    TeamRecord t2{QUuid::createUuid(), "T2", TeamRole::docs, {}, QDateTime::currentDateTimeUtc(), {}};
    board.teams = {t1, t2};
    // Builds a console with a name and a session id that have no place in a seat; only the agent
    // and mode reach the preset.
    const auto member = [](AgentKind agent, std::optional<PermissionMode> mode, std::optional<QUuid> team) {
        ConsoleRecord console;
        console.id = QUuid::createUuid();
        console.agent = agent;
        console.name = "Zarnel";
        console.sessionId = "s-1";
        console.permissionMode = mode;
        console.teamId = team;
        return console;
    };
    // The middle console belongs to no team and therefore yields no seat. T1 gets two seats, in
    // board order, and T2 gets an empty list.
    board.consoles = {member(AgentKind::claude, std::nullopt, t1.id),
                      member(AgentKind::zsh, std::nullopt, std::nullopt),
                      member(AgentKind::claude, PermissionMode::plan, t1.id)};
    OrchestratorRecord orchestrator;
    orchestrator.id = QUuid::createUuid();
    orchestrator.name = "Lead";
    // The second link matches no team on the board. It is left out, and the others become
    // positions in link order: t2 is 1 and t1 is 0, giving {1, 0}.
    orchestrator.linkedTeamIds = {t2.id, QUuid::createUuid(), t1.id};
    orchestrator.linkedConsoleIds = {board.consoles[1].id};
    board.orchestrators = {orchestrator};

    const PresetRecord preset("Saved", board);
    EXPECT_FALSE(preset.id.isNull());
    // Taking the same board twice gives two presets with different ids.
    EXPECT_NE(preset.id, PresetRecord("Saved", board).id);
    EXPECT_EQ(preset.name, QStringLiteral("Saved"));
    EXPECT_FALSE(preset.builtIn);
    const QList<PresetTeam> teams{
        {"T1", TeamRole::testing, {{AgentKind::claude, std::nullopt}, {AgentKind::claude, PermissionMode::plan}}},
        {"T2", TeamRole::docs, {}}};
    EXPECT_EQ(preset.teams, teams);
    EXPECT_EQ(preset.orchestrators, (QList<PresetOrchestrator>{{"Lead", {1, 0}}}));

    // Two teams sharing one identity: taking the preset still works, the link goes to one of them.
    board.teams.append(t1);
    const PresetRecord twice("Twice", board);
    EXPECT_EQ(twice.teams.size(), 3);
    // The repeated team does not add a link: t2 and t1 still give one index each, and the
    // unmatched id gives none. Only the count is checked, since either copy of t1 is acceptable.
    EXPECT_EQ(twice.orchestrators[0].teamIndexes.size(), 2);
}
