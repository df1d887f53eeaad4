// Teams kept in step with their live cards: membership after a card is dropped or resized, dragging a whole
// team, the header's counts and the fleet's members.

#include "support/LiveConsoleFixture.h"

#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/Teams/TeamFrameView.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include <QCoreApplication>

#include <csignal>

using namespace liveconsoles;

namespace {

// Each test starts from three live consoles in two teams at fixed places, so that frames can be
// checked to the point. A change enters through the callbacks that cards and team frames expose
// for the user's hand, or through a console's controller. The model then settles membership,
// refits the team frames and rewrites the headers, and the tests compare the stored records with
// what the views show. Views can run ahead of the records, as during a drag, so the two are set
// and checked separately.
class TeamTest : public LiveConsoleTest {
protected:
    QList<QUuid> consoles;
    QUuid api;
    QUuid web;

    // Three live consoles in a row; "Api" holds the first two, "Web" the third.
    void SetUp() override {
        LiveConsoleTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(launch());
        for (int i = 0; i < 3; ++i) {
            const std::optional<QUuid> id = model().spawnConsole(AgentKind::codex);
            ASSERT_TRUE(id.has_value());
            // Cards 640 wide at steps of 800 leave gaps of 160; the third starts at x = 1600.
            // These places replace the ones the spawn chose.
            const QRectF frame(i * 800.0, 0, 640, 420);
            card(*id)->setBoardFrame(frame);
            // Setting the card's frame moves only the view. The controller's move brings the
            // record along, and without it the two would disagree from the start.
            slot(*id).controller->move(BoardRect::fromRect(frame));
            consoles << *id;
        }
        api = addTeam(QStringLiteral("Api"), TeamRole::backend, {consoles[0], consoles[1]});
        web = addTeam(QStringLiteral("Web"), TeamRole::frontend, {consoles[2]});
    }
    QUuid addTeam(const QString& name, TeamRole role, const QList<QUuid>& members) {
        TeamRecord team;
        team.id = QUuid::createUuid();
        team.name = name;
        team.role = role;
        team.createdAt = QDateTime::currentDateTimeUtc();
        QList<Workspace> boards = model().workspaces();
        boards.first().teams.append(team);
        // The order matters: the team must be on the board before consoles are assigned to it, and
        // its frame is worked out from its members, so the refit comes last.
        model().project().setWorkspaces(boards);
        for (const QUuid& member : members) slot(member).controller->setTeam(team.id);
        model().teams().refitTeam(team.id);
        return team.id;
    }
    const TeamRecord* team(const QUuid& id) const {
        for (const TeamRecord& t : model().workspaces().first().teams)
            if (t.id == id) return &t;
        // Null means the team is gone. Look the team up again after each change instead of keeping
        // the pointer.
        return nullptr;
    }
    TeamFrameView* frameView(const QUuid& id) {
        // Gives null for a team without a frame as well as for a frame of another type.
        return dynamic_cast<TeamFrameView*>(model().fleet().teamFrames().value(id).get());
    }
    std::optional<QUuid> teamOf(const QUuid& console) { return slot(console).controller->record().teamId; }
    // The user drops (or resizes) a card at `frame`.
    void drop(const QUuid& console, const QRectF& frame, bool moved = true) {
        // The view is put in place first, as it would be after a real gesture; the callback then
        // reports it. Which callback runs matters, since a move can change the team and a resize
        // can't.
        card(console)->setBoardFrame(frame);
        if (moved)
            card(console)->onMoved(frame);
        else
            card(console)->onResized(frame);
    }
};

}  // namespace

TEST_F(TeamTest, FramesFollowTheirMembersAndDroppedCardsChangeTeams) {
    ASSERT_NE(frameView(api), nullptr);
    // The members span 0 to 1440 by 0 to 420. The frame adds 20 at the sides and bottom and 54 at
    // the top for the header: 1440 + 40 = 1480 and 420 + 74 = 494.
    EXPECT_EQ(team(api)->frame.rect(), QRectF(-20, -54, 1480, 494));
    EXPECT_EQ(frameView(api)->boardFrame(), team(api)->frame.rect());
    EXPECT_EQ(frameView(api)->teamColour(), QColor(0xb4, 0x9c, 0xff));
    EXPECT_EQ(frameView(api)->header(), QStringLiteral("API · 2 idle"));

    // Dropped on the other team: joins it, and both frames refit.
    drop(consoles[1], QRectF(1600, 200, 640, 420));
    EXPECT_EQ(teamOf(consoles[1]), web);
    EXPECT_EQ(team(api)->frame.rect(), QRectF(-20, -54, 680, 494));
    // The dropped card's centre (1920, 410) lies inside Web's frame, which then grows down to hold
    // both cards: 620 + 74 = 694.
    EXPECT_EQ(team(web)->frame.rect(), QRectF(1580, -54, 680, 694));
    EXPECT_EQ(frameView(web)->header(), QStringLiteral("WEB · 2 idle"));
    EXPECT_EQ(stored(consoles[1])->teamId, web);

    // Resized inside another team's frame: stays where it was.
    drop(consoles[0], QRectF(0, 0, 1700, 420), false);
    EXPECT_EQ(teamOf(consoles[0]), api);

    // Dropped where its own frame still holds its centre: stays.
    drop(consoles[0], QRectF(0, 0, 640, 420));
    drop(consoles[0], QRectF(20, 20, 640, 420));
    EXPECT_EQ(teamOf(consoles[0]), api);

    // Dropped in empty board: leaves its team, which goes with its frame.
    QPointer<QObject> apiFrame(frameView(api));
    drop(consoles[0], QRectF(-3000, -3000, 640, 420));
    EXPECT_FALSE(teamOf(consoles[0]).has_value());
    EXPECT_EQ(team(api), nullptr);
    EXPECT_FALSE(model().fleet().teamFrames().contains(api));
    EXPECT_TRUE(pumpUntil([&] {
        // Deferred deletions are not certain to run while events are merely pumped from inside a
        // test, so they are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return apiFrame.isNull();
    }));
}

TEST_F(TeamTest, DraggingATeamMovesItsCardsAndStoresThemAtTheEnd) {
    const QRectF before = card(consoles[0])->boardFrame();
    const QRectF frameBefore = frameView(api)->boardFrame();
    frameView(api)->onDrag(QPointF(100, 40));
    // Each call carries a step, not a total: 100 + 20 across and 40 + 0 down give the (120, 40)
    // checked below.
    frameView(api)->onDrag(QPointF(20, 0));
    EXPECT_EQ(card(consoles[0])->boardFrame(), before.translated(120, 40));
    EXPECT_EQ(frameView(api)->boardFrame(), frameBefore.translated(120, 40));
    EXPECT_EQ(stored(consoles[0])->frame.rect(), before) << "records wait for the end of the drag";
    EXPECT_EQ(card(consoles[2])->boardFrame(), QRectF(1600, 0, 640, 420)) << "other teams stay";

    frameView(api)->onDragEnded();
    EXPECT_EQ(stored(consoles[0])->frame.rect(), before.translated(120, 40));
    EXPECT_EQ(stored(consoles[1])->frame.rect(), QRectF(920, 40, 640, 420));
    EXPECT_EQ(card(consoles[1])->boardFrame(), QRectF(920, 40, 640, 420));
    EXPECT_EQ(team(api)->frame.rect(), frameBefore.translated(120, 40));

    // A drag past the board's edge is pulled back inside at the end.
    frameView(web)->onDrag(QPointF(30000, 0));
    frameView(web)->onDragEnded();
    // The drag would leave the card at 31600; the end of it brings the card back to 19360, its
    // right edge on the border.
    EXPECT_EQ(stored(consoles[2])->frame.rect(), QRectF(20000 - 640, 0, 640, 420));
}

TEST_F(TeamTest, TheHeaderCountsWorkingWaitingIdlePausedAndStoppedMembers) {
    slot(consoles[0]).controller->pause();
    // Groups without members are left out of the text, so no zero counts appear.
    EXPECT_EQ(frameView(api)->header(), QStringLiteral("API · 1 idle · 1 paused"));
    slot(consoles[1]).controller->pause();
    EXPECT_EQ(model().teams().teamStatusLabel(api), QStringLiteral("API · 2 paused"));
    slot(consoles[0]).controller->unpause();
    slot(consoles[1]).controller->unpause();
    ::kill(*slot(consoles[1]).controller->pid(), SIGKILL);
    // The signal comes from outside the controller, which learns of the death only when events are
    // handled.
    ASSERT_TRUE(pumpUntil([&] { return !slot(consoles[1]).controller->isRunning(); }, 5s));
    EXPECT_EQ(frameView(api)->header(), QStringLiteral("API · 1 idle · 1 stopped"));
    EXPECT_EQ(model().teams().teamStatusLabel(QUuid::createUuid()), QString());

    const QList<FleetMember> members = model().fleetMembers();
    ASSERT_EQ(members.size(), 3);
    // Members come in board order, and a stopped console keeps its place in the list with
    // isRunning false.
    EXPECT_EQ(members[0].id, consoles[0]);
    EXPECT_EQ(members[0].teamId, api);
    EXPECT_EQ(members[2].teamId, web);
    EXPECT_TRUE(members[0].isRunning);
    EXPECT_FALSE(members[1].isRunning);
    EXPECT_EQ(members[1].workspaceId, workspaceId());
    // The argument is a board's id; an unknown one gives an empty list, not the members of the
    // shown board.
    EXPECT_TRUE(model().fleetMembers(QUuid::createUuid()).isEmpty());
}
