// Teams, team actions and the layout commands on the whole application with real cards and fake agents.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Store/DebouncedSaver.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/Teams/TeamComposerView.h"
#include "Mirvel/Teams/TeamFrameView.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Widgets/Shortcuts.h"
#include "Mirvel/AppModel/TeamsModel.h"
#include "Mirvel/AppModel/BoardLayout.h"

#include <QAction>
#include <QLineF>

#include <QAbstractButton>
#include <QUndoStack>

#include <csignal>

using namespace liveconsoles;

namespace {

// The start time of a process, in clock ticks since boot (field 22 of /proc/<pid>/stat).
std::optional<qint64> startTicks(int pid) {
    // The result is empty when no closing bracket is found, as for a process whose stat file gives
    // no text.
    const QByteArray stat = testsupport::readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The process name stands in brackets and may itself hold spaces or brackets. Searching from
    // the end finds the bracket that closes it.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    // Skips the bracket and the space after it, so the first entry is the state letter, which is
    // field 3.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Fields after the name start at the third; the start time is the twenty-second.
    if (fields.size() < 20) return std::nullopt;
    // The list begins at field 3, so field 22 is at index 22 - 3 = 19. That is why at least 20
    // entries are required.
    return fields.at(19).toLongLong();
}

// The process state letter of /proc/<pid>/stat ("S", "T", ...).
QByteArray processState(int pid) {
    const QByteArray stat = testsupport::readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    // One letter, two places after the closing bracket. An empty result means that there was
    // nothing to parse, which matches no state.
    return close < 0 ? QByteArray() : stat.mid(close + 2, 1);
}

// Adds lookups over the model's boards to the live fixture. The tests launch teams through the
// model or the composer, then compare the stored records, the cards on the board and the real
// child processes.
class TeamsLive : public LiveConsoleTest {
protected:
    // Goes through the boards and their consoles in stored order. The tests use the index as the
    // seat number, so they rely on new seats being appended in order.
    QList<QUuid> membersOf(const QUuid& teamId) const {
        QList<QUuid> ids;
        for (const Workspace& board : model().workspaces())
            for (const ConsoleRecord& record : board.consoles)
                if (record.teamId == teamId) ids << record.id;
        return ids;
    }
    // The result points at a record and is null once the team is gone. Tests call this again for
    // each check and do not hold the pointer across a change of the workspaces.
    const TeamRecord* team(const QUuid& id) const {
        for (const Workspace& board : model().workspaces())
            for (const TeamRecord& record : board.teams)
                if (record.id == id) return &record;
        return nullptr;
    }
    // A console that was removed, or whose slot has no controller, counts as not running, so this
    // can be polled at any time.
    bool running(const QUuid& id) {
        const auto found = model().consoleSlots().find(id);
        return found != model().consoleSlots().end() && found->second.controller && found->second.controller->isRunning();
    }
    // Gives 0 when there is no process. Wait for running() before passing the result to kill,
    // because signalling pid 0 reaches the whole process group of the test.
    int pid(const QUuid& id) { return slot(id).controller->pid().value_or(0); }
};

}  // namespace

TEST_F(TeamsLive, TheComposersDefaultsLaunchFourClaudeSeatsThatStartInOrder) {
    launch();
    model().fleet().setComposerOpen(true);
    TeamComposerView* composer = nullptr;
    // The search is repeated on each pass because the composer may not exist yet when its open
    // flag is set.
    ASSERT_TRUE(pumpUntil([&] {
        composer = app->mainWindow().findChild<TeamComposerView*>();
        return composer && composer->isVisible();
    }));
    composer->findChild<QAbstractButton*>("composer-launch")->click();
    // Checked without pumping events: the click itself has to close the composer. The records
    // below are read at once for the same reason.
    EXPECT_FALSE(model().fleet().composerOpen());

    ASSERT_EQ(model().workspaces()[0].teams.size(), 1);
    const QUuid teamId = model().workspaces()[0].teams[0].id;
    EXPECT_EQ(team(teamId)->name, "Team");
    EXPECT_EQ(team(teamId)->role, TeamRole::general);
    const QList<QUuid> ids = membersOf(teamId);
    ASSERT_EQ(ids.size(), 4);
    // A null rectangle marks that no card has been added yet. The first card replaces it and the
    // later ones are united with it.
    QRectF cards;
    for (const QUuid& id : ids) {
        EXPECT_EQ(stored(id)->agent, AgentKind::claude);
        EXPECT_EQ(stored(id)->permissionMode, std::nullopt);
        EXPECT_EQ(card(id)->boardFrame().size(), QSizeF(640, 420));
        cards = cards.isNull() ? card(id)->boardFrame() : cards.united(card(id)->boardFrame());
    }
    // QRectF::right() is left plus width, so the difference is the exact gap. With the first card
    // at x = 0 its right edge is 640 and the second card begins at 664.
    EXPECT_EQ(card(ids[1])->boardFrame().left() - card(ids[0])->boardFrame().right(), 24);
    // The third seat is below the first, so four seats form two rows of two: 0 and 1 above, 2 and
    // 3 below.
    EXPECT_EQ(card(ids[2])->boardFrame().top() - card(ids[0])->boardFrame().bottom(), 24);
    // The frame leaves 20 at the sides and the bottom and 54 at the top. The four cards span 1304
    // by 864, which makes a frame of 1344 by 938.
    EXPECT_EQ(team(teamId)->frame.rect(), cards.adjusted(-20, -54, 20, 20));

    // The seats start one after another, so the wait covers the whole sequence and not a single
    // start.
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return running(id); }); }, 15s));
    TeamFrameHandle* frame = model().fleet().teamFrames().value(teamId).get();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isOnBoard());
    EXPECT_EQ(frame->boardFrame(), team(teamId)->frame.rect());
    // The header is polled because a console that has just started may need a moment before its
    // state is counted as idle.
    EXPECT_TRUE(pumpUntil([&] { return frame->header() == QStringLiteral("TEAM \u00b7 4 idle"); }))
        << frame->header().toStdString();

    // Each seat started at least 200 ms after the one before. The children themselves are started off the main
    // thread, so their own start times (in clock ticks) only keep the order.
    std::optional<QDateTime> previousStart;
    // Both previous values are empty for the first seat, which has nothing to be compared with.
    std::optional<qint64> previousTicks;
    for (const QUuid& id : ids) {
        // The controller's last state change stands for the start of the seat here, so it is read
        // after all four are running and before the test does anything else to them.
        const QDateTime startedAt = slot(id).controller->stateChangedAt();
        const std::optional<qint64> ticks = startTicks(pid(id));
        ASSERT_TRUE(ticks);
        if (previousStart) {
            // Compares the moments the controllers recorded, where the delay between seats has to
            // show. For the processes themselves equal ticks are accepted below.
            EXPECT_GE(previousStart->msecsTo(startedAt), 200);
            EXPECT_GE(*ticks, *previousTicks);
        }
        previousStart = startedAt;
        previousTicks = ticks;
    }
}

// Asking for one seat too many shows that the launch is cut down to twelve and still succeeds,
// instead of being refused.
TEST_F(TeamsLive, ThirteenSeatsMakeTwelveConsoles) {
    launch();
    const auto teamId = model().teams().launchTeam(
        "Crowd", TeamRole::testing, QList<TeamSeat>(13, TeamSeat{AgentKind::zsh, std::nullopt}), std::nullopt);
    ASSERT_TRUE(teamId);
    EXPECT_EQ(membersOf(*teamId).size(), 12);
    // Counts the slots of the whole application, so a thirteenth console left without a team would
    // be noticed too.
    EXPECT_EQ(model().consoleSlots().size(), 12u);
}

TEST_F(TeamsLive, ATeamsDotsContinueTheBoardsCount) {
    launch();
    // Six consoles outside any team take the first six dots. The team's three seats then have to
    // get the seventh, eighth and ninth, not start again at the first.
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(model().spawnConsole(AgentKind::zsh));
    const auto teamId = model().teams().launchTeam(
        "Three", TeamRole::docs, QList<TeamSeat>(3, TeamSeat{AgentKind::zsh, std::nullopt}), std::nullopt);
    ASSERT_TRUE(teamId);
    QStringList dots;
    for (const QUuid& id : membersOf(*teamId)) dots << stored(id)->colorDot;
    EXPECT_EQ(dots, (QStringList{"#f07c4c", "#c9c9c9", "#e8a33c"}));
}

// Drives a composer built directly on the model, without the main window's own one, so each choice
// is a plain method call.
TEST_F(TeamsLive, RolesRenameTheTeamUntilANameIsTypedAndPlanGoesToClaudeOnly) {
    launch();
    TeamComposerView composer(&model());
    composer.chooseRole(TeamRole::frontend);
    // The second role replaces the name the first one gave, because no name has been typed in
    // between. The team is therefore called "Review".
    composer.chooseRole(TeamRole::review);
    composer.setSeatCount(3);
    // Seat 0 stays on Claude, seat 1 is moved on by one agent and seat 2 by two. Just the first
    // seat can then take the plan mode.
    composer.cycleSeat(1);
    composer.cycleSeat(2);
    composer.cycleSeat(2);
    composer.setMode(TeamComposerView::Mode::plan);
    composer.launch();
    ASSERT_EQ(model().workspaces()[0].teams.size(), 1);
    // A copy of the record, so the checks below do not depend on the model's list staying as it
    // is.
    const TeamRecord launched = model().workspaces()[0].teams[0];
    EXPECT_EQ(launched.name, "Review");
    const QList<QUuid> ids = membersOf(launched.id);
    ASSERT_EQ(ids.size(), 3);
    EXPECT_EQ(stored(ids[0])->permissionMode, PermissionMode::plan);
    // The mode was chosen for the whole composer, yet the record of a seat with another agent has
    // to stay without one.
    EXPECT_EQ(stored(ids[1])->permissionMode, std::nullopt);
    EXPECT_EQ(stored(ids[2])->permissionMode, std::nullopt);
}

TEST_F(TeamsLive, ADroppedCardStaysInItsOwnTeamLeavesItOnEmptyBoardAndAnEmptiedTeamGoes) {
    launch();
    // Teams of a single seat, so taking the one card out leaves its team empty.
    const QList<TeamSeat> one{TeamSeat{AgentKind::zsh, std::nullopt}};
    const auto first = model().teams().launchTeam("First", TeamRole::frontend, one, std::nullopt);
    const auto second = model().teams().launchTeam("Second", TeamRole::backend, one, std::nullopt);
    ASSERT_TRUE(first && second);
    const QUuid id = membersOf(*first).constFirst();
    ConsoleCardView* moving = card(id);
    ASSERT_NE(moving, nullptr);

    // The second team's frame reaches over the first card's centre.
    QList<Workspace> boards = model().workspaces();
    // The list is a copy, so the frame is changed there and handed back in one step. Widening the
    // first team's frame by 10 on each side makes both frames cover the same card.
    for (TeamRecord& record : boards[0].teams)
        if (record.id == *second)
            record.frame = BoardRect::fromRect(team(*first)->frame.rect().adjusted(-10, -10, 10, 10));
    model().project().setWorkspaces(boards);

    moving->beginDrag();
    // A short move that leaves the card's centre inside both frames. Its own team has to win over
    // the one that overlaps it.
    moving->continueMove(QPointF(20, 0));
    moving->finishDrag(ConsoleCardView::Gesture::move);
    // The controller keeps a record of its own, and this is the one checked for the team after a
    // drop.
    EXPECT_EQ(slot(id).controller->record().teamId, *first);
    EXPECT_NE(team(*first), nullptr);

    moving->beginDrag();
    // Far enough to leave both frames, so the drop lands on empty board.
    moving->continueMove(QPointF(-6000, 4000));
    moving->finishDrag(ConsoleCardView::Gesture::move);
    EXPECT_EQ(slot(id).controller->record().teamId, std::nullopt);
    // The first team had one member, so its record goes with the card that left, and its frame
    // leaves the board in the same step.
    EXPECT_EQ(team(*first), nullptr);
    EXPECT_FALSE(model().fleet().teamFrames().contains(*first));
    // The second team still has its console and keeps its frame although the card was dropped
    // outside it.
    EXPECT_TRUE(model().fleet().teamFrames().contains(*second));
}

TEST_F(TeamsLive, ClosingATeamAsksByNameAndCancelKeepsEveryConsoleRunning) {
    launch();
    QStringList questions;
    // Captured by reference in the confirmer, so the test can change the answer between the two
    // attempts.
    bool yes = false;
    model().setConfirmer([&](const QString& message, const QString&) {
        questions << message;
        return yes;
    });
    const auto teamId = model().teams().launchTeam(
        "Backend", TeamRole::backend, QList<TeamSeat>(3, TeamSeat{AgentKind::zsh, std::nullopt}), std::nullopt);
    ASSERT_TRUE(teamId);
    const QList<QUuid> ids = membersOf(*teamId);
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return running(id); }); }, 15s));
    model().teams().performTeamMenu(*teamId, TeamMenuAction::close);
    // Comparing the whole list also checks that the question was asked exactly once, with the
    // team's name and the number of its consoles.
    EXPECT_EQ(questions, QStringList{"Close the team Backend and its 3 consoles?"});
    for (const QUuid& id : ids) EXPECT_TRUE(running(id));
    EXPECT_NE(team(*teamId), nullptr);

    // From here on the confirmer agrees, and the same menu action goes through.
    yes = true;
    model().teams().performTeamMenu(*teamId, TeamMenuAction::close);
    // The slots have to be gone when the menu action returns. No events are pumped in between.
    for (const QUuid& id : ids) EXPECT_EQ(model().consoleSlots().count(id), 0u);
    EXPECT_EQ(team(*teamId), nullptr);
    EXPECT_FALSE(model().fleet().teamFrames().contains(*teamId));
}

TEST_F(TeamsLive, UngroupKeepsTheConsolesRunningWhereTheyAre) {
    launch();
    const auto teamId = model().teams().launchTeam(
        "Loose", TeamRole::docs, QList<TeamSeat>(2, TeamSeat{AgentKind::zsh, std::nullopt}), std::nullopt);
    ASSERT_TRUE(teamId);
    const QList<QUuid> ids = membersOf(*teamId);
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return running(id); }); }, 15s));
    // Taken before ungrouping and kept in the order of the ids, so each card is compared with its
    // own place.
    QList<QRectF> frames;
    for (const QUuid& id : ids) frames << card(id)->boardFrame();
    model().teams().performTeamMenu(*teamId, TeamMenuAction::ungroup);
    EXPECT_EQ(team(*teamId), nullptr);
    EXPECT_FALSE(model().fleet().teamFrames().contains(*teamId));
    for (int i = 0; i < ids.size(); ++i) {
        EXPECT_TRUE(running(ids[i]));
        EXPECT_EQ(card(ids[i])->boardFrame(), frames[i]);
        // The team is gone from the stored console as well. A leftover id would point at a team
        // that no longer exists.
        EXPECT_EQ(stored(ids[i])->teamId, std::nullopt);
    }
}

TEST_F(TeamsLive, PausingATeamPausesOnlyTheRunningUnpausedOnes) {
    launch();
    const auto teamId = model().teams().launchTeam(
        "Sleepers", TeamRole::testing, QList<TeamSeat>(3, TeamSeat{AgentKind::zsh, std::nullopt}), std::nullopt);
    ASSERT_TRUE(teamId);
    const QList<QUuid> ids = membersOf(*teamId);
    ASSERT_TRUE(pumpUntil(
        [&] { return std::all_of(ids.begin(), ids.end(), [&](const QUuid& id) { return running(id); }); }, 15s));
    // Sets up three cases in one team: the first seat is already paused, the second will be dead
    // and the third runs.
    model().pauseConsoles({ids[0]});
    // The pid is read while the seat runs, since a finished console no longer has to report one.
    const int gone = pid(ids[1]);
    ::kill(gone, SIGKILL);
    // The death is noticed through the event loop. Pausing sooner would still find the second seat
    // marked as running.
    ASSERT_TRUE(pumpUntil([&] { return !running(ids[1]); }, 10s));

    model().teams().performTeamMenu(*teamId, TeamMenuAction::pause);
    EXPECT_TRUE(slot(ids[0]).controller->isPaused());
    // A finished console must not be marked as paused, as there is no process left to stop.
    EXPECT_FALSE(slot(ids[1]).controller->isPaused());
    EXPECT_TRUE(slot(ids[2]).controller->isPaused());
    // "T" is the kernel's letter for a process stopped by a signal. The controller's flag is
    // checked at once, while the process state is polled because the signal may take effect a
    // little later.
    EXPECT_TRUE(pumpUntil([&] { return processState(pid(ids[2])) == "T"; }, 5s));
    // Nothing left to pause: the revision is raised once all the same.
    const qint64 revision = model().fleet().revision();
    model().teams().performTeamMenu(*teamId, TeamMenuAction::pause);
    EXPECT_EQ(model().fleet().revision(), revision + 1);

    model().teams().performTeamMenu(*teamId, TeamMenuAction::resume);
    EXPECT_FALSE(slot(ids[2]).controller->isPaused());
    // Once continued, the shell may be sleeping or running, so the check asks for any letter but
    // "T".
    EXPECT_TRUE(pumpUntil([&] { return processState(pid(ids[2])) != "T"; }, 5s));
}

TEST_F(TeamsLive, AddingToATeamPutsTheCardRightOfItsCardsAndStartsIt) {
    launch();
    const auto teamId = model().teams().launchTeam(
        "Grow", TeamRole::design, QList<TeamSeat>(2, TeamSeat{AgentKind::zsh, std::nullopt}), std::nullopt);
    ASSERT_TRUE(teamId);
    // The area of the two cards before the third arrives, from which both its place and the new
    // team frame are worked out.
    QRectF before;
    for (const QUuid& id : membersOf(*teamId))
        before = before.isNull() ? card(id)->boardFrame() : before.united(card(id)->boardFrame());
    model().teams().performTeamMenu(*teamId, TeamMenuAction::addCodex);
    const QList<QUuid> ids = membersOf(*teamId);
    ASSERT_EQ(ids.size(), 3);
    // A new member is stored after the existing ones, so index 2 is the added seat.
    EXPECT_EQ(stored(ids[2])->agent, AgentKind::codex);
    // The new card is level with the top of the others and 24 to the right of them. If the two
    // cards reach from x = 0 to 1304, it begins at 1328.
    EXPECT_EQ(card(ids[2])->boardFrame(), QRectF(before.right() + 24, before.top(), 640, 420));
    EXPECT_TRUE(pumpUntil([&] { return running(ids[2]); }, 10s));
    // The frame grows to take in the new card, with the same margins as at launch.
    EXPECT_EQ(team(*teamId)->frame.rect(), before.united(card(ids[2])->boardFrame()).adjusted(-20, -54, 20, 20));
}

TEST_F(TeamsLive, FocusingAConsoleOnAnotherBoardSwitchesThereFirst) {
    launch(2);
    // Spawned for the second board while the first is shown, so its card exists but is not on the
    // board yet.
    const auto other = model().spawnConsole(AgentKind::zsh, std::nullopt, workspaceId(1));
    const auto here = model().spawnConsole(AgentKind::zsh);
    ASSERT_TRUE(other && here);
    EXPECT_FALSE(card(*other)->isOnBoard());
    // Keyboard focus goes to the active window, so the window is activated before the terminal is
    // expected to have focus.
    app->mainWindow().activateWindow();
    model().focusConsole(*other);
    EXPECT_EQ(model().activeWorkspaceId(), workspaceId(1));
    EXPECT_TRUE(card(*other)->isOnBoard());
    EXPECT_TRUE(card(*other)->isCardSelected());
    // Focus is polled, as it may arrive after the board has switched. The switch and the selection
    // are checked straight away.
    EXPECT_TRUE(pumpUntil([&] { return card(*other)->terminalHasFocus(); }));
    // Focusing may zoom in to make the card readable, but no further than 1.5, and the whole card
    // still has to fit in view.
    EXPECT_LE(model().board()->magnification(), 1.5);
    EXPECT_TRUE(model().board()->visibleRect().contains(card(*other)->boardFrame()));
}

TEST_F(TeamsLive, ArrangeUndoAndRedoFromTheMenusBringBackFramesZoomAndCentre) {
    launch();
    QList<QUuid> ids;
    for (int i = 0; i < 3; ++i) ids << *model().spawnConsole(AgentKind::zsh);
    // Scattered places and three different sizes, so a wrong undo cannot pass by chance because
    // the cards already formed a grid.
    model().layout().applyFrames({{ids[0], QRectF(300, 200, 640, 420)},
                                  {ids[1], QRectF(-900, -300, 510, 305)},
                                  {ids[2], QRectF(50, -400, 400, 300)}});
    // Keyed by console id, because the order of the cards in the grid is of no interest here.
    std::map<QUuid, QRectF> before;
    for (const QUuid& id : ids) before[id] = card(id)->boardFrame();
    model().board()->setZoom(0.5);
    model().board()->center(QPointF(100, 50));
    // The centre is read back after it was set, since the view may settle slightly off the
    // requested point.
    const QPointF centre = model().board()->centerPoint();
    model().board()->selectCard(slot(ids[1]).card.get());

    app->menus().boardAction(ShortcutCommand::arrangeInGrid)->trigger();
    std::map<QUuid, QRectF> arranged;
    for (const QUuid& id : ids) {
        arranged[id] = card(id)->boardFrame();
        // The grid gives all three cards one size, even though just the second was selected.
        EXPECT_EQ(arranged[id].size(), QSizeF(520, 300));
        // The stored record has to follow the card at once. Otherwise a save would write the old
        // place.
        EXPECT_EQ(slot(id).controller->record().frame.rect(), arranged[id]);
    }
    EXPECT_EQ(model().board()->magnification(), 1.0);
    // The menu text names the step, so the undo entry is the arrangement and not some other
    // change.
    EXPECT_EQ(app->menus().undoAction()->text(), "Undo Arrange in Grid");

    app->menus().undoAction()->trigger();
    for (const QUuid& id : ids) EXPECT_EQ(card(id)->boardFrame(), before[id]);
    EXPECT_EQ(model().board()->magnification(), 0.5);
    // Allows a distance of 1, because a view scrolls in whole pixels and may not hit the exact
    // centre again.
    EXPECT_LE(QLineF(model().board()->centerPoint(), centre).length(), 1.0);
    EXPECT_EQ(app->menus().redoAction()->text(), "Redo Arrange in Grid");

    app->menus().redoAction()->trigger();
    for (const QUuid& id : ids) EXPECT_EQ(card(id)->boardFrame(), arranged[id]);
    // Redo brings back the zoom of the arranged board too, not just the frames.
    EXPECT_EQ(model().board()->magnification(), 1.0);

    // The stored board holds the grid once the saver's delay has passed.
    model().project().saver().flush();
    // Reads the project back through the store, so the check covers what was written and not what
    // the model holds in memory.
    const auto loaded = model().store()->load(project);
    ASSERT_EQ(loaded.workspaces.size(), 1);
    for (const ConsoleRecord& record : loaded.workspaces[0].consoles)
        EXPECT_EQ(record.frame.rect(), arranged[record.id]);
}

TEST_F(TeamsLive, UndoAfterSwitchingTabsSwitchesBackFirst) {
    launch(2);
    QList<QUuid> ids;
    for (int i = 0; i < 2; ++i) ids << *model().spawnConsole(AgentKind::zsh);
    std::map<QUuid, QRectF> before;
    for (const QUuid& id : ids) before[id] = card(id)->boardFrame();
    model().layout().arrangeInGrid();
    // The console is created on the second board, and focusing it switches there. The arrangement
    // being undone now belongs to a board that is not shown.
    model().focusConsole(*model().spawnConsole(AgentKind::zsh, std::nullopt, workspaceId(1)));
    ASSERT_EQ(model().activeWorkspaceId(), workspaceId(1));
    EXPECT_FALSE(card(ids[0])->isOnBoard());
    // The window has one undo stack, used from whichever board is shown, so the step itself has to
    // know where it belongs.
    app->mainWindow().undoStack()->undo();
    EXPECT_EQ(model().activeWorkspaceId(), workspaceId(0));
    for (const QUuid& id : ids) {
        EXPECT_TRUE(card(id)->isOnBoard());
        EXPECT_EQ(card(id)->boardFrame(), before[id]);
    }
}

TEST_F(TeamsLive, AfterEveryArrangedConsoleIsClosedUndoDoesNothing) {
    launch();
    QList<QUuid> ids;
    for (int i = 0; i < 2; ++i) ids << *model().spawnConsole(AgentKind::zsh);
    model().layout().arrangeInGrid();
    // The arrangement stays on the undo stack although the consoles it moved are gone.
    for (const QUuid& id : ids) model().removeConsole(id);
    const QUuid later = *model().spawnConsole(AgentKind::zsh);
    // A console the arrangement knew nothing about. Its frame and the zoom show whether the undo
    // touches anything it should not.
    const QRectF laterFrame = card(later)->boardFrame();
    const double zoom = model().board()->magnification();
    app->mainWindow().undoStack()->undo();
    EXPECT_EQ(card(later)->boardFrame(), laterFrame);
    EXPECT_EQ(model().board()->magnification(), zoom);
    EXPECT_EQ(model().consoleSlots().size(), 1u);
    // The step is used up even though it changed nothing, so it does not remain as a dead entry in
    // the menu.
    EXPECT_FALSE(app->mainWindow().undoStack()->canUndo());
}

TEST_F(TeamsLive, MatchSelectedSizeWithoutASelectionBeepsAndChangesNothing) {
    launch();
    int beeps = 0;
    // Takes the place of the real beep, so that it can be counted.
    model().onBeep = [&] { ++beeps; };
    const QUuid id = *model().spawnConsole(AgentKind::zsh);
    // Clears the selection explicitly, because the console that was just made might be selected.
    model().board()->selectCard(nullptr);
    const QRectF frame = card(id)->boardFrame();
    app->menus().boardAction(ShortcutCommand::matchSelectedSize)->trigger();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(card(id)->boardFrame(), frame);
    // A refused command must not leave a step on the undo stack.
    EXPECT_FALSE(app->mainWindow().undoStack()->canUndo());
}
