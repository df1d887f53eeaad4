// The layout commands on an open project alone: a layout brought back only while its workspace and a console of it
// live, switching to its workspace first, and the beep of a command that finds nothing to act on.

#include "SatelliteFixture.h"

#include "Mirvel/AppModel/BoardLayout.h"

namespace {

class BoardLayoutTest : public SatelliteTest {
protected:
    FakeBoard board;
    bool withBoard = true;
    QList<QUuid> selected;
    int refits = 0;
    int beeps = 0;

    BoardLayout layout() {
        BoardLayout::Calls calls;
        calls.board = [this]() -> BoardControl* { return withBoard ? &board : nullptr; };
        calls.selectWorkspace = [this](const QUuid& id) {
            selected << id;
            project.setActiveWorkspaceId(id);
        };
        calls.fitCamera = [](const QList<QRectF>&) {};
        calls.refitWorkspaceTeams = [this] { ++refits; };
        calls.beep = [this] { ++beeps; };
        return BoardLayout(project, slots, std::move(calls));
    }
};

}  // namespace

TEST_F(BoardLayoutTest, ALayoutComesBackOnlyWhileItsWorkspaceAndAConsoleOfItLive) {
    const Workspace first = Workspace::create(QStringLiteral("One"), projectPath);
    const Workspace second = Workspace::create(QStringLiteral("Two"), projectPath);
    open({first, second});
    const ConsoleRecord console = addConsole(second.id, AgentKind::claude, QRectF(0, 0, 640, 420));
    const QRectF target(100, 200, 500, 300);
    struct Case {
        const char* name;
        ArrangeState state;
        bool applied;
    };
    const Case cases[] = {
        {"workspace gone", {QUuid::createUuid(), {{console.id, target}}, 2, QPointF(5, 5)}, false},
        {"consoles gone", {second.id, {{QUuid::createUuid(), target}}, 2, QPointF(5, 5)}, false},
        {"live", {second.id, {{console.id, target}}, 2, QPointF(5, 5)}, true},
    };
    for (const Case& c : cases) {
        BoardLayout model = layout();
        EXPECT_EQ(model.applyArrangeState(c.state), c.applied) << c.name;
        EXPECT_EQ(selected, c.applied ? QList<QUuid>{second.id} : QList<QUuid>{}) << c.name;
        EXPECT_EQ(cards.front()->frame, c.applied ? target : QRectF(0, 0, 640, 420)) << c.name;
        EXPECT_EQ(refits, c.applied ? 1 : 0) << c.name;
        EXPECT_EQ(board.zoom, c.applied ? 2.0 : 1.0) << c.name;
    }
    EXPECT_EQ(slots.at(console.id).controller->record().frame.rect(), target) << "the record follows the card";
}

TEST_F(BoardLayoutTest, MatchingSizesBeepsWithoutABoardASelectionOrCards) {
    struct Case {
        const char* name;
        bool board;
        bool select;
        bool cards;
    };
    const Case cases[] = {
        {"no board", false, true, true},
        {"nothing selected", true, false, true},
        {"no cards on the board", true, true, false},
    };
    for (const Case& c : cases) {
        open({Workspace::create(QStringLiteral("Main"), projectPath)});
        slots.clear();
        cards.clear();
        FakeCard loose;
        if (c.cards) addConsole(project.workspaces().first().id, AgentKind::claude, QRectF(0, 0, 640, 420));
        withBoard = c.board;
        board.selected = c.select ? (c.cards ? cards.front().get() : &loose) : nullptr;
        beeps = 0;
        BoardLayout model = layout();
        model.matchSelectedSize();
        EXPECT_EQ(beeps, 1) << c.name;
    }
}
