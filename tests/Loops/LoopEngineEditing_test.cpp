// Saving, switching and deleting loops: what an edit keeps, the limit of switched-on loops per board, and
// output taken by a loop being switched on that other loops still see.
#include "CobaltineKit/Loops/LoopEngine.h"

#include "support/LoopHost.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using testsupport::makeTestLoop;

namespace {

using LoopEditing = testsupport::LoopEngineTest;

// A fixed day in UTC, so that no local clock change can shift the minutes the schedule tests
// count.
QDateTime editingTime(int hour, int minute) { return QDateTime(QDate(2025, 3, 3), QTime(hour, minute), Qt::UTC); }

LoopStop goalStop(const QString& command) {
    LoopStop stop;
    stop.goal = LoopGoal::commandPasses(command);
    return stop;
}

}  // namespace

// Saving an unknown loop with enabled set to true still reports and stores it as off, so switching
// on has to go through setEnabled, where the limit per board is checked.
TEST_F(LoopEditing, ANewLoopIsStoredSwitchedOffWhateverItSaid) {
    LoopRecord loop = makeTestLoop("go on", LoopTrigger::agentFinished());
    loop.enabled = true;
    engine->save(loop, board);
    ASSERT_EQ(host.changes.size(), 1);
    EXPECT_FALSE(host.changes.first().second.enabled);
    EXPECT_EQ(host.changes.first().first, board);
    EXPECT_EQ(engine->enabledCount(board), 0);
    EXPECT_EQ(engine->loops(board)->size(), 1);
}

// The limit counts each board by itself: three loops on the other board and twenty here are all on
// together, and just the twenty-first on this board is refused. A refusal returns the text for the
// user and reports no change.
TEST_F(LoopEditing, AtMostTwentyLoopsAreOnPerBoard) {
    const QUuid otherBoard = QUuid::createUuid();
    for (int i = 0; i < 3; ++i) {
        const LoopRecord elsewhere = makeTestLoop("elsewhere", LoopTrigger::agentFinished());
        engine->save(elsewhere, otherBoard);
        engine->setEnabled(elsewhere.id, true);
    }
    for (int i = 0; i < maxEnabledLoopsPerBoard; ++i) addLoop(makeTestLoop("go on", LoopTrigger::agentFinished()));
    const QUuid extra = addLoop(makeTestLoop("one more", LoopTrigger::agentFinished()), false);
    const qsizetype reports = host.changes.size();

    EXPECT_EQ(engine->setEnabled(extra, true), "Up to 20 loops can be on per board. Switch one off first.");
    EXPECT_EQ(host.changes.size(), reports);
    EXPECT_EQ(engine->enabledCount(board), 20);
    EXPECT_EQ(engine->enabledCount(otherBoard), 3);

    const QUuid on = engine->loops(board)->first().id;
    EXPECT_EQ(engine->setEnabled(on, true), std::nullopt);  // already on: nothing at all
    EXPECT_EQ(host.changes.size(), reports);
    EXPECT_EQ(engine->setEnabled(QUuid::createUuid(), true), std::nullopt);  // unknown: nothing
    EXPECT_EQ(host.changes.size(), reports);

    // Switching one off brings the board from 20 to 19, which leaves room for the extra loop.
    engine->setEnabled(on, false);
    EXPECT_EQ(lastResult(on), "Switched off");
    EXPECT_EQ(engine->setEnabled(extra, true), std::nullopt);
    EXPECT_TRUE(stored(extra).enabled);
}

// The run happens at 300 seconds and the loop is switched on again at 360. The start moves to 360
// and the count and result are cleared, while the last run time stays at 300.
TEST_F(LoopEditing, SwitchingOnStartsAFreshRunButKeepsTheLastRunTime) {
    host.addConsole("Zarnel", board);
    const QUuid loop = addLoop(makeTestLoop("status?", LoopTrigger::schedule(5)));
    host.advance(300);
    engine->tick();
    const QDateTime ran = host.clock;
    engine->setEnabled(loop, false);
    host.advance(60);
    engine->setEnabled(loop, true);
    const LoopRecord on = stored(loop);
    EXPECT_TRUE(on.enabled);
    EXPECT_EQ(on.runs, 0);
    EXPECT_EQ(on.startedAt, host.clock);
    EXPECT_EQ(on.lastRunAt, ran);
    EXPECT_EQ(on.lastResult, std::nullopt);
}

// The schedule counts from the start at 10:00, not from the edit. With 30 minutes the points are
// 10:30 and 11:00, so the edit at 10:35 must not push the next run to 11:05.
TEST_F(LoopEditing, EditingTheInstructionKeepsTheRunStateAndNewMinutesMoveToTheSameGrid) {
    host.addConsole("Zarnel", board);
    host.clock = editingTime(10, 0);
    LoopRecord loop = makeTestLoop("status?", LoopTrigger::schedule(30));
    addLoop(loop);
    host.clock = editingTime(10, 30);
    engine->tick();

    host.clock = editingTime(10, 35);
    loop.instruction = QStringLiteral("status, briefly");
    // The local record was never updated by the run at 10:30. Saving it must change what the user
    // edits and leave the stored run count, start and switch alone, or each edit would restart the
    // loop.
    engine->save(loop, board);
    EXPECT_EQ(stored(loop.id).runs, 1);
    EXPECT_EQ(stored(loop.id).startedAt, editingTime(10, 0));
    EXPECT_TRUE(stored(loop.id).enabled);
    host.clock = editingTime(10, 59);
    engine->tick();
    EXPECT_EQ(host.sent.size(), 1);
    host.clock = editingTime(11, 0);
    engine->tick();
    ASSERT_EQ(host.sent.size(), 2);
    EXPECT_EQ(host.sent.last().text, "status, briefly");

    // 20 minutes on the grid of 10:00: the next point after the last run (11:00) is 11:20.
    loop.trigger = LoopTrigger::schedule(20);
    engine->save(loop, board);
    host.clock = editingTime(11, 19);
    engine->tick();
    EXPECT_EQ(host.sent.size(), 2);
    host.clock = editingTime(11, 20);
    engine->tick();
    EXPECT_EQ(host.sent.size(), 3);
}

// A hold belongs to the trigger that made it. Changing the instruction keeps the hold and sends
// the new wording later; changing the text to look for drops it, because the held match was for
// "error:" and says nothing about "warning:".
TEST_F(LoopEditing, EditingTheInstructionKeepsHeldConsolesAndChangingTheTextForgetsThem) {
    struct Case {
        const char* name;
        bool changeText;
        int sendsOnceReady;
    };
    const Case cases[] = {{"instruction only", false, 1}, {"new text", true, 0}};
    for (const Case& c : cases) {
        reset();
        FleetMember& zarnel = host.addConsole("Zarnel", board);
        zarnel.state = ConsoleState::working;
        const QUuid id = zarnel.id;
        LoopRecord loop = makeTestLoop("fix it", LoopTrigger::outputContains("error:", false));
        addLoop(loop);
        host.output[id] = "error: missing semicolon";
        engine->tick();  // held: the console is working
        EXPECT_TRUE(host.sent.isEmpty()) << c.name;

        loop.instruction = QStringLiteral("fix that");
        if (c.changeText) loop.trigger = LoopTrigger::outputContains("warning:", false);
        engine->save(loop, board);
        // Nothing is printed after the edit, so a prompt here can come just from the match held
        // earlier.
        host.member(id).state = ConsoleState::ready;
        host.advance(1);
        engine->tick();
        EXPECT_EQ(host.sent.size(), c.sendsOnceReady) << c.name;
    }
}

// Switching a loop on (or changing its trigger) takes its targets' output so that nothing from before can match
// it. Loops already on must still see that output on the next tick.
TEST_F(LoopEditing, OutputTakenWhileSwitchingALoopOnStillReachesTheOtherLoops) {
    struct Case {
        const char* name;
        bool byTriggerChange;
        QString printedAfter;
        int newLoopSends;
    };
    const Case cases[] = {
        {"switched on", false, {}, 0},
        {"switched on, then more output", false, "error: again", 1},
        {"trigger changed", true, {}, 0},
        {"trigger changed, then more output", true, "error: again", 1},
    };
    for (const Case& c : cases) {
        reset();
        const QUuid zarnel = host.addConsole("Zarnel", board).id;
        // Two loops already on, each checking a goal first, so that neither one's prompt hides the output from
        // the other.
        addLoop(makeTestLoop("fix A", LoopTrigger::outputContains("error:", false), goalStop("make a")));
        addLoop(makeTestLoop("fix B", LoopTrigger::outputContains("ERROR", false), goalStop("make b")));
        // In the trigger cases the late loop is already on, with a 30 minute schedule that can't
        // fall due in this test. That way the edit alone takes the output, not the switching on.
        LoopRecord late = makeTestLoop("fix C", c.byTriggerChange ? LoopTrigger::schedule(30)
                                                                  : LoopTrigger::outputContains("error:", false));
        addLoop(late, c.byTriggerChange);

        host.output[zarnel] = "error: missing semicolon";
        if (c.byTriggerChange) {
            late.trigger = LoopTrigger::outputContains("error:", false);
            engine->save(late, board);
        } else {
            engine->setEnabled(late.id, true);
        }
        EXPECT_TRUE(host.output.value(zarnel).isEmpty()) << c.name;  // taken from the console
        // Text printed after the late loop began watching is new to it as well, so it matches,
        // while the two older loops see both the carried text and this one.
        if (!c.printedAfter.isEmpty()) host.output[zarnel] = c.printedAfter;
        host.advance(1);
        engine->tick();

        // The late loop has no goal and sends directly, so it adds nothing to the checks. Two
        // checks therefore mean that both older loops matched.
        ASSERT_EQ(host.checks.size(), 2) << c.name;  // both loops that were on matched
        EXPECT_EQ(host.checks[0].goal.command, "make a") << c.name;
        EXPECT_EQ(host.checks[1].goal.command, "make b") << c.name;
        EXPECT_EQ(host.sent.size(), c.newLoopSends) << c.name;

        // The carried output was used once: the next tick matches nothing.
        host.answer(GoalVerdict::notMet("not yet"));
        host.answer(GoalVerdict::notMet("not yet"));
        // Counted after both answers, since a goal that is not met lets a loop go on to its
        // prompt.
        const qsizetype sends = host.sent.size();
        // 120 seconds is well past the minute between prompts, so silence on this tick means there
        // was no match, not that a prompt was held back.
        host.advance(120);
        engine->tick();
        EXPECT_EQ(host.sent.size(), sends) << c.name;
        EXPECT_TRUE(host.checks.isEmpty()) << c.name;
    }
}

// All three ways of ending a loop must do two things: ask the running check to stop, and ignore
// the verdict if it arrives anyway, because a check may already have finished when the request
// reaches it.
TEST_F(LoopEditing, DeletingOrSwitchingOffStopsTheCheckAndDropsItsLateVerdict) {
    struct Case {
        const char* name;
        int how;  // 0 delete, 1 switch off, 2 board closed
    };
    const Case cases[] = {{"deleted", 0}, {"switched off", 1}, {"board closed", 2}};
    for (const Case& c : cases) {
        reset();
        host.addConsole("Zarnel", board);
        const QUuid loop = addLoop(makeTestLoop("go", LoopTrigger::schedule(5), goalStop("make test")));
        host.advance(300);
        engine->tick();
        ASSERT_EQ(host.checks.size(), 1) << c.name;
        // A copy of the token shares its stop state with the original, so it shows the request
        // even after the host has let go of the check.
        const std::stop_token stop = host.checks.first().stop;
        EXPECT_FALSE(stop.stop_requested()) << c.name;
        if (c.how == 0) engine->remove(loop);
        if (c.how == 1) engine->setEnabled(loop, false);
        if (c.how == 2) engine->removeWorkspace(board);
        EXPECT_TRUE(stop.stop_requested()) << c.name;
        // Counted after the loop has ended, because switching off reports a change of its own.
        const qsizetype reports = host.changes.size();
        host.answer(GoalVerdict::notMet("`make test` exited with 2"));
        EXPECT_EQ(host.changes.size(), reports) << c.name;
        EXPECT_TRUE(host.sent.isEmpty()) << c.name;
    }
}

TEST_F(LoopEditing, AVerdictAfterTheEngineIsGoneChangesNothing) {
    host.addConsole("Zarnel", board);
    addLoop(makeTestLoop("go", LoopTrigger::schedule(5), goalStop("make test")));
    host.advance(300);
    engine->tick();
    ASSERT_EQ(host.checks.size(), 1);
    const std::stop_token stop = host.checks.first().stop;
    // The host still holds the reply after the engine is destroyed. Destroying it must request the
    // stop, and calling the reply afterwards must not reach into the engine that is gone.
    engine.reset();
    EXPECT_TRUE(stop.stop_requested());
    const qsizetype reports = host.changes.size();
    host.answer(GoalVerdict::met("`make test` succeeded"));
    EXPECT_EQ(host.changes.size(), reports);
}
