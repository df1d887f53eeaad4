// What each board action of an orchestrator's command does to the board of the whole application, with fake
// agents in real pseudo-terminals.

#include "support/AgentCommandFixture.h"

#include "Mirvel/AppModel/TeamsModel.h"
#include "Mirvel/Board/BoardController.h"

using namespace agentcommands;

namespace {

using A = ResolvedAction;

// Drives board actions through the orchestrator command path of a launched application, then
// checks what they leave behind: stored records, console slots, teams, terminal input and the
// orchestrator's log. Each test calls start() first, since it launches the application and keeps
// the id of an orchestrator with no links, which execute(), record() and the log checks rely on.
// Actions run one after another on the same model, so later expectations in a test build on the
// state left by earlier ones.
class BoardActionsTest : public AgentCommandTest {
protected:
    QUuid orchestrator;

    // A fatal assertion only returns from the function it is in, so launch() is wrapped here and
    // start() is wrapped again in each test; otherwise a test would go on with a null orchestrator
    // id.
    void start(int workspaces = 1) {
        ASSERT_NO_FATAL_FAILURE(launch(workspaces));
        orchestrator = orchestratorLinking({});
    }
    void execute(const A& action) {
        model().orchestratorCommands().executeBoardAction(action, orchestrator, workspaceId());
    }
    // Lets a test pass a bare case such as A::Pause. An argument that is already an A picks the
    // non-template overload, so the call below does not recurse.
    template <typename Case>
    void execute(Case value) {
        execute(A{std::move(value)});
    }
    // Dereferences without a check, so the orchestrator must still exist.
    const OrchestratorRecord& record() const { return *model().orchestrator(orchestrator); }
    // Looks through every workspace, so a null result means the team is gone from all boards, not
    // just the shown one.
    const TeamRecord* team(const QUuid& id) const {
        for (const Workspace& board : model().workspaces())
            for (const TeamRecord& t : board.teams)
                if (t.id == id) return &t;
        return nullptr;
    }
    // Keeps the order of fleetMembers(), and the list comparisons in the tests depend on that
    // order.
    QList<QUuid> membersOf(const QUuid& teamId) const {
        QList<QUuid> ids;
        for (const FleetMember& member : model().fleetMembers())
            if (member.teamId == teamId) ids << member.id;
        return ids;
    }
};

TEST_F(BoardActionsTest, SpawnStartsEachConsoleInAFreeSpotOnTheDefaultAccount) {
    ASSERT_NO_FATAL_FAILURE(start());
    const qint64 revision = model().fleet().revision();
    execute(A::Spawn{AgentKind::claude, 3, std::nullopt});
    const QList<QUuid> ids = consolesOf(AgentKind::claude);
    ASSERT_EQ(ids.size(), 3);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        EXPECT_EQ(stored(ids[i])->claudeAccountId, std::nullopt);
        // Compares each pair once: for three consoles 0-1, 0-2 and 1-2.
        for (qsizetype j = i + 1; j < ids.size(); ++j)
            EXPECT_FALSE(card(ids[i])->boardFrame().intersects(card(ids[j])->boardFrame())) << i << " " << j;
    }
    EXPECT_GT(model().fleet().revision(), revision);
}

TEST_F(BoardActionsTest, ANewTeamIsLinkedSoALaterBroadcastReachesIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    TeamRequest request{"Crew", TeamRole::general, QList<TeamSeat>(2, TeamSeat{AgentKind::claude, std::nullopt})};
    execute(A::CreateTeam{request});
    ASSERT_EQ(model().workspaces()[0].teams.size(), 1);
    const QUuid crew = model().workspaces()[0].teams[0].id;
    EXPECT_EQ(record().linkedTeamIds, QList<QUuid>{crew});
    // Both seats must have become members before the loop below, or it would wait for too few
    // consoles and the broadcast could miss one.
    ASSERT_TRUE(pumpUntil([&] { return membersOf(crew).size() == 2; }));
    for (const QUuid& id : membersOf(crew)) ASSERT_TRUE(ready(id));
    model().submitOrchestratorInput(orchestrator, ">hello crew");
    // The leading ">" is not part of what the consoles receive: each gets "hello crew" as a paste,
    // then a carriage return.
    for (const QUuid& id : membersOf(crew))
        EXPECT_TRUE(pumpUntil([&] { return input(id) == PromptSender::pasteBytes("hello crew") + "\r"; }));
    EXPECT_EQ(log(orchestrator).last(), "sent: Sent to 2");
}

TEST_F(BoardActionsTest, LinkAndUnlinkOnlyChangeWhatNeedsChanging) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid beta = console(AgentKind::claude, "Beta");
    struct Case {
        const char* name;
        A action;
        QList<QUuid> linked;
    };
    // The cases share one orchestrator and run in order: Alpha linked by the first stays linked
    // through the third, and the fourth empties the list. Reordering them changes the expected
    // results.
    const Case cases[] = {
        {"link named twice", {A::Link{{alpha, alpha}, {}}}, {alpha}},
        {"link again", {A::Link{{alpha}, {}}}, {alpha}},
        {"unlink of one not linked", {A::Unlink{{beta}, {}}}, {alpha}},
        {"unlink", {A::Unlink{{alpha}, {}}}, {}},
    };
    for (const Case& c : cases) {
        execute(c.action);
        EXPECT_EQ(record().linkedConsoleIds, c.linked) << c.name;
    }
}

TEST_F(BoardActionsTest, ASendToAWorkingConsoleTypesNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    sendHook(alpha, R"({"hook_event_name":"UserPromptSubmit"})");
    ASSERT_TRUE(pumpUntil([&] { return slot(alpha).controller->status().state == ConsoleState::working; }));
    execute(A::Send{{alpha}, "run the tests"});
    EXPECT_EQ(log(orchestrator).last(), "sent: Sent to nobody — Alpha is working");
    // Send named Alpha directly without linking it, so a message to the linked consoles still
    // finds none.
    execute(A::Message{"anyone?"});
    EXPECT_EQ(log(orchestrator).last(), "sent: Nothing linked yet");
    // Nothing signals that input did not arrive, so the test allows time for a late write before
    // reading.
    pumpFor(300ms);
    EXPECT_EQ(input(alpha), "");
}

TEST_F(BoardActionsTest, TeamsAreJoinedLeftUngroupedAndClosedEverywhere) {
    ASSERT_NO_FATAL_FAILURE(start(2));
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid beta = console(AgentKind::claude, "Beta");
    const std::optional<QUuid> solo = model().teams().launchTeam("Solo", TeamRole::general, {}, std::nullopt);
    const std::optional<QUuid> crew = model().teams().launchTeam("Crew", TeamRole::general, {}, std::nullopt);
    ASSERT_TRUE(solo && crew);
    execute(A::AddToTeam{{alpha}, *solo});
    EXPECT_EQ(membersOf(*solo), QList<QUuid>{alpha});
    // Alpha leaves Solo, which goes with its last member.
    execute(A::AddToTeam{{alpha, beta}, *crew});
    EXPECT_EQ(membersOf(*crew), (QList<QUuid>{alpha, beta}));
    EXPECT_EQ(team(*solo), nullptr);

    execute(A::Ungroup{*crew});
    EXPECT_EQ(team(*crew), nullptr);
    EXPECT_TRUE(slot(alpha).controller->isRunning());
    EXPECT_EQ(stored(alpha)->teamId, std::nullopt);

    // A team whose consoles lie on two boards loses all of them.
    const std::optional<QUuid> wide = model().teams().launchTeam("Wide", TeamRole::general, {}, std::nullopt);
    ASSERT_TRUE(wide);
    const std::optional<QUuid> far = model().spawnConsole(AgentKind::claude, std::nullopt, workspaceId(1));
    ASSERT_TRUE(far);
    // Membership is set on the controllers directly, giving one team a member on each of the two
    // boards.
    slot(alpha).controller->setTeam(*wide);
    slot(*far).controller->setTeam(*wide);
    execute(A::CloseTeam{*wide});
    EXPECT_EQ(model().consoleSlots().count(alpha), 0u);
    EXPECT_EQ(model().consoleSlots().count(*far), 0u);
    // Beta was ungrouped above and belongs to no team, so closing Wide must leave it alone.
    EXPECT_EQ(model().consoleSlots().count(beta), 1u);
    EXPECT_EQ(team(*wide), nullptr);
}

TEST_F(BoardActionsTest, PauseResumeStopAndFocusActOnTheConsoles) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid beta = console(AgentKind::claude, "Beta");
    execute(A::Pause{{alpha}});
    EXPECT_TRUE(slot(alpha).controller->isPaused());
    execute(A::Resume{{alpha}});
    EXPECT_FALSE(slot(alpha).controller->isPaused());
    execute(A::Focus{beta});
    EXPECT_EQ(app->boardController().selectedCard(), card(beta));
    // Keyboard focus may arrive only after events are processed, so it is awaited, while the
    // selection is checked at once.
    EXPECT_TRUE(pumpUntil([&] { return card(beta)->terminalHasFocus(); }));
    execute(A::Stop{{alpha}});
    EXPECT_EQ(model().consoleSlots().count(alpha), 0u);
    EXPECT_EQ(stored(alpha), nullptr);
}

TEST_F(BoardActionsTest, PanelsOpenAndAnUnknownPresetIsNamed) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Opening twice must leave the map open; a toggle would close it again.
    for (int i = 0; i < 2; ++i) execute(A::OpenMap{});
    EXPECT_TRUE(model().fleet().mapOpen());
    execute(A::OpenLoops{});
    EXPECT_TRUE(model().fleet().loopsOpen());
    execute(A::DeployPreset{"Nope Nope"});
    // The whole log is compared, so opening the panels must not have written a line either.
    EXPECT_EQ(log(orchestrator), QStringList{"error: No preset called Nope Nope"});
}

}  // namespace
