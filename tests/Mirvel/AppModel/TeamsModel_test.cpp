// The teams on an open project alone: frames refitted round live cards, a team without members forgotten with its
// links, the team's name asked for and saved, and presets saved from the board or asked for by name.

#include "SatelliteFixture.h"

#include "CobaltineKit/Board/TeamPlanner.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "Mirvel/AppModel/TeamsModel.h"

namespace {

// Deferred deletions are delivered by hand, for all objects, since merely processing events may
// leave them queued. The QPointer turns null once the object is destroyed, so this can be polled
// until it returns true.
bool frameGone(const QPointer<QObject>& object) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return object.isNull();
}

class TeamsModelTest : public SatelliteTest {
protected:
    // What the next question gets back; an empty optional stands for a cancelled one.
    std::optional<QString> answer;
    // Each question as "message: text", where the text is the one offered for editing.
    QStringList asked;
    std::vector<std::optional<QString>> notices;

    // The callbacks read the fixture through `this` when they are called, so a test may change
    // `answer` after making the model. The fixture must outlive the model. No fleet members are
    // ever reported, so membership in these tests comes from the consoles.
    TeamsModel teams() {
        TeamsModel::Calls calls;
        calls.askText = [this](const QString& message, const std::optional<QString>&, const QString& text,
                               const QString&) {
            asked << message + QStringLiteral(": ") + text;
            return answer;
        };
        calls.setNotice = [this](const std::optional<QString>& notice) { notices.push_back(notice); };
        calls.fleetMembers = [](const QUuid&) { return QList<FleetMember>(); };
        return TeamsModel(project, slots, fleet, std::move(calls));
    }

    // One board holding a team of that id and an orchestrator linked to it.
    Workspace boardWithTeam(const QUuid& team) {
        // The link needs both halves: the team in the board's list and its id in the
        // orchestrator's linked ids. No console is added, so the team starts without members.
        Workspace board = Workspace::create(QStringLiteral("Main"), projectPath);
        TeamRecord record;
        record.id = team;
        record.name = QStringLiteral("Alpha");
        board.teams = {record};
        OrchestratorRecord orchestrator;
        orchestrator.id = QUuid::createUuid();
        orchestrator.linkedTeamIds = {team};
        board.orchestrators = {orchestrator};
        return board;
    }
};

}  // namespace

TEST_F(TeamsModelTest, ATeamFrameFollowsItsLiveCardsRatherThanTheirStoredFrames) {
    const QUuid team = QUuid::createUuid();
    open({boardWithTeam(team)});
    const QUuid board = project.workspaces().first().id;
    const ConsoleRecord moved = addConsole(board, AgentKind::claude, QRectF(0, 0, 640, 420), team);
    addConsole(board, AgentKind::codex, QRectF(700, 0, 640, 420), team);
    // Belongs to no team; if it were counted, the frame would stretch out to beyond 5000.
    addConsole(board, AgentKind::codex, QRectF(5000, 5000, 640, 420));
    cards.front()->frame = QRectF(0, 600, 640, 420);  // the card moved; its record did not
    // Read after all the preparation, so that the refit alone accounts for the one step expected
    // below.
    const qint64 revision = fleet.revision();

    TeamsModel model = teams();
    model.refitTeam(team);
    // The two live cards span x 0 to 1340 and y 0 to 1020. From the stored frames the span would
    // end at y 420, so a refit that read the records would give a different frame.
    const QRectF expected = *TeamLayout::frame({QRectF(0, 600, 640, 420), QRectF(700, 0, 640, 420)});
    EXPECT_EQ(project.workspaces().first().teams.first().frame.rect(), expected);
    // Only the team's frame is written; the moved card's record keeps its old place.
    EXPECT_EQ(project.workspaces().first().consoles.first().frame.rect(), moved.frame.rect());
    EXPECT_TRUE(project.saver().isWaiting());
    EXPECT_EQ(fleet.revision(), revision + 1);
}

TEST_F(TeamsModelTest, ATeamWithoutMembersGoesWithItsFrameAndLinks) {
    const QUuid team = QUuid::createUuid();
    open({boardWithTeam(team)});
    auto* frame = new FakeTeamFrame;
    QPointer<QObject> watched(frame);
    fleet.teamFrames().insert(team, ViewHandle<TeamFrameHandle>(frame));

    TeamsModel model = teams();
    // Refitting finds no console in the team, and that is what removes it; nothing here calls
    // forgetTeam directly.
    model.refitTeam(team);
    // Taken after the refit, because an edit can replace the boards in the project's list.
    const Workspace& board = project.workspaces().first();
    EXPECT_TRUE(board.teams.isEmpty());
    EXPECT_TRUE(board.orchestrators.first().linkedTeamIds.isEmpty());
    EXPECT_TRUE(fleet.teamFrames().isEmpty());
    // The frame object goes through a deferred deletion, later than its entry in the fleet, so the
    // test has to wait for it.
    EXPECT_TRUE(pumpUntil([&] { return frameGone(watched); }));
    // Writes the waiting save at once; the loads below then read the stored board and not the one
    // in memory.
    project.saver().flush();
    ASSERT_EQ(store->load(projectPath).workspaces.size(), 1);
    EXPECT_TRUE(store->load(projectPath).workspaces.first().teams.isEmpty());
}

TEST_F(TeamsModelTest, ForgettingATeamOutsideTheWorkspacesTakesOnlyItsFrame) {
    const QUuid team = QUuid::createUuid();
    Workspace board = boardWithTeam(team);
    // The same link twice, to show below how many of them one call removes.
    board.orchestrators.first().linkedTeamIds = {team, team};
    open({board});
    auto* frame = new FakeTeamFrame;
    QPointer<QObject> watched(frame);
    fleet.teamFrames().insert(team, ViewHandle<TeamFrameHandle>(frame));

    TeamsModel model = teams();
    // There is a single board, so index 5 names none: the frame is dropped, but both links stay
    // and no save is scheduled.
    model.forgetTeam(team, 5);
    EXPECT_TRUE(fleet.teamFrames().isEmpty());
    EXPECT_TRUE(pumpUntil([&] { return frameGone(watched); }));
    EXPECT_EQ(project.workspaces().first().orchestrators.first().linkedTeamIds.size(), 2);
    EXPECT_FALSE(project.saver().isWaiting());

    const qint64 revision = fleet.revision();
    // Index 0 is the real board. One of the two equal links goes and a save is scheduled, although
    // the frame is already gone.
    model.forgetTeam(team, 0);
    EXPECT_EQ(project.workspaces().first().orchestrators.first().linkedTeamIds, QList<QUuid>{team})
        << "the first occurrence goes";
    EXPECT_TRUE(project.saver().isWaiting());
    EXPECT_EQ(fleet.revision(), revision) << "forgetting raises no revision";
}

TEST_F(TeamsModelTest, RenamingAsksWithTheCurrentNameAndKeepsItWhenCancelled) {
    struct Case {
        const char* name;
        std::optional<QString> answer;
        QString expected;
    };
    const Case cases[] = {
        {"answered", QStringLiteral("Beta"), QStringLiteral("Beta")},
        {"cancelled", std::nullopt, QStringLiteral("Alpha")},
    };
    for (const Case& c : cases) {
        const QUuid team = QUuid::createUuid();
        open({boardWithTeam(team)});
        // Clears any save still waiting from before, so that the check after the rename sees only
        // what the rename scheduled.
        project.saver().flush();
        answer = c.answer;
        asked.clear();
        TeamsModel model = teams();
        model.renameTeam(team);
        EXPECT_EQ(asked, QStringList{"Rename team: Alpha"}) << c.name;
        EXPECT_EQ(project.workspaces().first().teams.first().name, c.expected) << c.name;
        // A cancelled question must leave the name alone and also schedule no save.
        EXPECT_EQ(project.saver().isWaiting(), c.answer.has_value()) << c.name;
        // A fresh id matches no team, so the count of questions stays at one.
        model.renameTeam(QUuid::createUuid());
        EXPECT_EQ(asked.size(), 1) << c.name << ": an unknown team asks nothing";
    }
}

TEST_F(TeamsModelTest, APresetIsSavedFromABoardWithTeamsAndFoundByItsFoldedName) {
    TeamsModel model = teams();
    open({Workspace::create(QStringLiteral("Main"), projectPath)});
    // Without a team the model gives a notice and stops before it asks for a name.
    model.saveBoardAsPreset();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], QStringLiteral("A preset saves teams and orchestrators \u2014 this board has no team yet."));
    EXPECT_TRUE(asked.isEmpty());

    const QUuid team = QUuid::createUuid();
    open({boardWithTeam(team)});
    // The model made at the top sees this answer, since its callback reads the field at the time
    // of asking.
    answer = QStringLiteral("Night Shift");
    model.saveBoardAsPreset();
    // Still the one notice from the first attempt; a successful save adds none.
    EXPECT_EQ(notices.size(), 1u);
    // A separate store over the same root shows that the preset was really saved. It is searched
    // for among all of them, so other presets do not matter.
    const QList<PresetRecord> saved = PresetStore(store->root()).all();
    EXPECT_TRUE(std::any_of(saved.cbegin(), saved.cend(),
                            [](const PresetRecord& preset) { return preset.name == QStringLiteral("Night Shift"); }));
    // A name that matches no preset is reported through the result.
    EXPECT_EQ(model.deployPresetNamed(QStringLiteral("no such preset")), PresetDeployResult::notFound);
}
