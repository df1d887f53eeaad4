// Finished turns: one prompt per finish, a second finish inside the minute waits for it, a finish on a hidden
// board waits for the board, and a goal loop is checked again when a target finishes.
#include "CobaltineKit/Loops/LoopEngine.h"

#include "support/LoopHost.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using testsupport::makeTestLoop;

namespace {

using LoopFinish = testsupport::LoopEngineTest;

}  // namespace

// Both ends of the change count, not just the new state. A console going from needsYou to ready is
// ready too, yet it gets no prompt, because no working turn ended there.
TEST_F(LoopFinish, OnlyAWorkingAgentBecomingReadyCounts) {
    struct Case {
        const char* name;
        ConsoleState previous;
        ConsoleState next;
        int sends;
    };
    const Case cases[] = {
        {"working to ready", ConsoleState::working, ConsoleState::ready, 1},
        {"needs you to ready", ConsoleState::needsYou, ConsoleState::ready, 0},
        {"working to needs you", ConsoleState::working, ConsoleState::needsYou, 0},
        {"working to exited", ConsoleState::working, ConsoleState::exited, 0},
    };
    for (const Case& c : cases) {
        reset();
        const QUuid zarnel = host.addConsole("Zarnel", board).id;
        addLoop(makeTestLoop("next task", LoopTrigger::agentFinished()));
        engine->agentFinished(zarnel, c.previous, c.next);
        EXPECT_EQ(host.sent.size(), c.sends) << c.name;
    }
}

// Zarnel's first finish sends at 0 seconds and the second, at 30, is remembered. At 59 seconds it
// is too early; at 60 the minute is over, but the console is working and then has an unsent draft.
// The prompt goes out on the first tick with nothing in the way, and the remembered finish is then
// used up.
TEST_F(LoopFinish, ASecondFinishInsideTheMinuteWaitsForTheMinuteAndAReadyConsole) {
    const QUuid zarnel = host.addConsole("Zarnel", board).id;
    const QUuid quobin = host.addConsole("Quobin", board).id;
    addLoop(makeTestLoop("next task", LoopTrigger::agentFinished()));
    engine->agentFinished(zarnel, ConsoleState::working, ConsoleState::ready);
    ASSERT_EQ(host.sent.size(), 1);

    host.advance(30);
    engine->agentFinished(zarnel, ConsoleState::working, ConsoleState::ready);
    // The minute is counted per console: the same loop sent to Zarnel 30 seconds ago, and that
    // doesn't delay Quobin.
    engine->agentFinished(quobin, ConsoleState::working, ConsoleState::ready);  // another console: at once
    EXPECT_EQ(host.sentTo(quobin).size(), 1);
    host.advance(29);
    engine->tick();
    EXPECT_EQ(host.sentTo(zarnel).size(), 1);
    host.advance(1);
    host.member(zarnel).state = ConsoleState::working;
    engine->tick();
    EXPECT_EQ(host.sentTo(zarnel).size(), 1);
    host.member(zarnel).state = ConsoleState::ready;
    // A ready console with a half-written draft still can't take a prompt, so the finish stays
    // waiting instead of being lost.
    host.member(zarnel).hasUnsentDraft = true;
    engine->tick();
    EXPECT_EQ(host.sentTo(zarnel).size(), 1);
    host.member(zarnel).hasUnsentDraft = false;
    engine->tick();
    EXPECT_EQ(host.sentTo(zarnel).size(), 2);
    engine->tick();
    EXPECT_EQ(host.sentTo(zarnel).size(), 2);  // acted on once
}

TEST_F(LoopFinish, AFinishOnAHiddenBoardIsActedOnOnceTheBoardIsShown) {
    struct Case {
        const char* name;
        bool keepRunning;
        int sendsWhileHidden;
    };
    const Case cases[] = {{"waits for the board", false, 0}, {"keeps running", true, 1}};
    for (const Case& c : cases) {
        reset();
        const QUuid zarnel = host.addConsole("Zarnel", board).id;
        LoopRecord loop = makeTestLoop("next task", LoopTrigger::agentFinished());
        loop.keepRunningInOtherTabs = c.keepRunning;
        addLoop(loop);
        // A random id as the active board means that the loop's own board is hidden.
        host.active = QUuid::createUuid();
        engine->agentFinished(zarnel, ConsoleState::working, ConsoleState::ready);
        host.advance(1);
        engine->tick();
        EXPECT_EQ(host.sent.size(), c.sendsWhileHidden) << c.name;
        host.active = board;
        host.advance(1);
        engine->tick();
        // Both cases end at one prompt: 0 while hidden and 1 once shown, or 1 while hidden and
        // none after. A finish acted on in the background must not be used again when the board
        // appears.
        EXPECT_EQ(host.sent.size(), 1) << c.name;
    }
}

// The clock never moves and tick is not called, so the 30 minute schedule plays no part: the
// finishes alone start these checks.
TEST_F(LoopFinish, AGoalLoopIsCheckedAgainWhenATargetFinishes) {
    const QUuid zarnel = host.addConsole("Zarnel", board).id;
    LoopStop stop;
    stop.goal = LoopGoal::agentJudges("Do all tests pass?");
    const QUuid loop = addLoop(makeTestLoop("status?", LoopTrigger::schedule(30), stop));
    engine->agentFinished(zarnel, ConsoleState::working, ConsoleState::ready);
    ASSERT_EQ(host.checks.size(), 1);
    EXPECT_EQ(host.checks.first().goal, LoopGoal::agentJudges("Do all tests pass?"));
    EXPECT_EQ(host.checks.first().workspace, board);
    engine->agentFinished(zarnel, ConsoleState::working, ConsoleState::ready);
    EXPECT_EQ(host.checks.size(), 1);  // one check at a time

    // A check that failed gives no answer about the goal. It is counted and shown, but the loop
    // stays on and sends no prompt.
    host.answer(GoalVerdict::failed("no answer within the time limit"));
    EXPECT_EQ(lastResult(loop), "Goal check failed: no answer within the time limit");
    EXPECT_EQ(stored(loop).consecutiveCheckFailures, 1);

    // The failed check no longer blocks a new one, so this finish starts another at once. Its met
    // verdict switches the loop off, again without a prompt.
    engine->agentFinished(zarnel, ConsoleState::working, ConsoleState::ready);
    host.answer(GoalVerdict::met("The suite passes."));
    EXPECT_FALSE(stored(loop).enabled);
    EXPECT_EQ(lastResult(loop), "Stopped: goal reached — The suite passes.");
    EXPECT_TRUE(host.sent.isEmpty());
}
