// The Claude seats of every new team run on the user's default Claude account, as a console made with "New Claude
// Console" does: teams from the composer, "Add Claude Code" on a team, presets and teams an orchestrator made. The
// stored record names the account and the child starts with its token.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "Mirvel/AppModel/OrchestratorCommands.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include "support/FakeClaudeToken.h"

using namespace liveconsoles;
using testsupport::fakeClaudeToken;

namespace {

class TeamSeatAccounts : public LiveConsoleTest {
protected:
    QUuid home;

    void SetUp() override {
        LiveConsoleTest::SetUp();
        secrets = std::make_shared<MemorySecretStore>();
        ASSERT_NO_FATAL_FAILURE(launch());
        ClaudeAccountStore& store = *model().accounts().claudeAccountStore();
        ASSERT_TRUE(store.add(QStringLiteral("Work"), fakeClaudeToken('W')).ok());
        const auto added = store.add(QStringLiteral("Home"), fakeClaudeToken('H'));
        ASSERT_TRUE(added.ok());
        home = added->id;
        ASSERT_EQ(store.setDefaultAccount(home), std::nullopt);
        model().accounts().claudeAccounts().reload();
    }

    QList<QUuid> consolesOf(const QUuid& team) const {
        QList<QUuid> ids;
        for (const Workspace& board : model().workspaces())
            for (const ConsoleRecord& record : board.consoles)
                if (record.teamId == team) ids << record.id;
        return ids;
    }
    QList<QUuid> teamIds() const {
        QList<QUuid> ids;
        for (const Workspace& board : model().workspaces())
            for (const TeamRecord& team : board.teams) ids << team.id;
        return ids;
    }
    // Every Claude seat names the default account and starts with its token; the others name none.
    void expectSeatsOnTheDefault(const QList<QUuid>& seats, const char* road) {
        ASSERT_FALSE(seats.isEmpty()) << road;
        int claude = 0;
        for (const QUuid& id : seats) {
            const ConsoleRecord* record = stored(id);
            ASSERT_NE(record, nullptr) << road;
            if (record->agent != AgentKind::claude) {
                EXPECT_EQ(record->claudeAccountId, std::nullopt) << road;
                continue;
            }
            ++claude;
            EXPECT_EQ(record->claudeAccountId, home) << road;
            EXPECT_EQ(childEnvironment(id).value("CLAUDE_CODE_OAUTH_TOKEN"), fakeClaudeToken('H')) << road;
        }
        EXPECT_GT(claude, 0) << road;
    }
};

}  // namespace

TEST_F(TeamSeatAccounts, EveryRoadToATeamSeatsClaudeOnTheDefaultAccount) {
    // The composer's road.
    const std::optional<QUuid> crew = model().teams().launchTeam(
        QStringLiteral("Crew"), TeamRole::general, {TeamSeat{AgentKind::claude, {}}, TeamSeat{AgentKind::codex, {}}},
        std::nullopt);
    ASSERT_TRUE(crew);
    ASSERT_NO_FATAL_FAILURE(expectSeatsOnTheDefault(consolesOf(*crew), "composer"));

    // "Add Claude Code" on the team.
    const QList<QUuid> before = consolesOf(*crew);
    model().teams().performTeamMenu(*crew, TeamMenuAction::addClaude);
    QList<QUuid> added = consolesOf(*crew);
    for (const QUuid& id : before) added.removeAll(id);
    ASSERT_NO_FATAL_FAILURE(expectSeatsOnTheDefault(added, "Add Claude Code"));

    // A preset.
    const QList<QUuid> teamsBefore = teamIds();
    ASSERT_EQ(model().teams().deployPresetNamed(QStringLiteral("Dev HQ")), PresetDeployResult::deployed);
    QList<QUuid> seats;
    for (const QUuid& team : teamIds())
        if (!teamsBefore.contains(team)) seats << consolesOf(team);
    ASSERT_NO_FATAL_FAILURE(expectSeatsOnTheDefault(seats, "preset"));

    // A team an orchestrator's command made.
    const std::optional<QUuid> orchestrator = model().addOrchestrator();
    ASSERT_TRUE(orchestrator);
    const QList<QUuid> teamsNow = teamIds();
    model().orchestratorCommands().executeBoardAction(
        ResolvedAction{ResolvedAction::CreateTeam{
            TeamRequest{QStringLiteral("Reviewers"), TeamRole::review, {TeamSeat{AgentKind::claude, {}}}}}},
        *orchestrator, workspaceId());
    seats.clear();
    for (const QUuid& team : teamIds())
        if (!teamsNow.contains(team)) seats << consolesOf(team);
    ASSERT_NO_FATAL_FAILURE(expectSeatsOnTheDefault(seats, "orchestrator"));
}
