// One run of a loop: its targets, who is sent and who skipped, its result line, its run limit, manual runs, and
// the goal check that comes first with what it sends afterwards.
#include "CobaltineKit/Loops/LoopEngine.h"

#include "support/LoopHost.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using testsupport::makeTestLoop;

namespace {

using LoopRuns = testsupport::LoopEngineTest;

// Sets only the goal, so a loop with this stop has no run or time limit unless the test adds one.
// The host records the check and the test supplies the verdict with answer().
LoopStop commandGoal() {
    LoopStop stop;
    stop.goal = LoopGoal::commandPasses("make test");
    return stop;
}

}  // namespace

// Five consoles are added but three qualify. Shell belongs to the crew yet is left out because it
// is a zsh console, and Elsewhere is left out because it sits on another board. A change that
// filtered by team alone would send to both.
TEST_F(LoopRuns, TargetsAreTheBoardsAgentConsolesInBoardOrder) {
    const QUuid crew = QUuid::createUuid();
    const QUuid a = host.addConsole("Alpha", board, AgentKind::codex, crew).id;
    const QUuid b = host.addConsole("Beta", board).id;
    host.addConsole("Shell", board, AgentKind::zsh, crew);
    host.addConsole("Elsewhere", QUuid::createUuid(), AgentKind::claude, crew);
    const QUuid c = host.addConsole("Gamma", board, AgentKind::claude, crew).id;
    struct Case {
        const char* name;
        LoopTarget target;
        QList<QUuid> sent;
    };
    // The third case passes Gamma, an unknown id and Alpha. The unknown id is dropped and the rest
    // come out as Alpha, Gamma, since the board's order wins over the order chosen.
    const Case cases[] = {
        {"all consoles", LoopTarget::allConsoles(), {a, b, c}},
        {"a team", LoopTarget::team(crew), {a, c}},
        {"chosen consoles keep the board's order", LoopTarget::consoles({c, QUuid::createUuid(), a}), {a, c}},
        {"a removed team", LoopTarget::team(QUuid::createUuid()), {}},
    };
    for (const Case& c : cases) {
        // The host and engine serve all four cases, so the sent list is emptied here and the loop
        // removed at the end. Otherwise one case's prompts would count in the next.
        host.sent.clear();
        LoopRecord loop = makeTestLoop("hello", LoopTrigger::agentFinished());
        loop.target = c.target;
        // Added switched off, so the prompts recorded below come from runNow alone.
        addLoop(loop, false);
        engine->runNow(loop.id);
        QList<QUuid> sent;
        for (const auto& s : host.sent) sent.append(s.console);
        EXPECT_EQ(sent, c.sent) << c.name;
        engine->remove(loop.id);
    }
}

TEST_F(LoopRuns, TheResultLineCountsWhoWasSentAndWhoSkipped) {
    struct Case {
        const char* name;
        int consoles;
        bool firstWorking;
        bool refuse;
        const char* result;
    };
    // A console that is skipped for its state appears in the line with its reason. One that
    // refuses the typing counts as neither sent nor skipped, so it leaves "sent 0" with no reason,
    // which differs from "no targets".
    const Case cases[] = {
        {"no targets", 0, false, false, "Run 1 · no targets"},
        {"all sent", 2, false, false, "Run 1 · sent 2"},
        {"one busy", 2, true, false, "Run 1 · sent 1 · skipped 1 (Console0 is working)"},
        {"typing refused", 1, false, true, "Run 1 · sent 0"},
    };
    for (const Case& c : cases) {
        reset();
        for (int i = 0; i < c.consoles; ++i) host.addConsole(QStringLiteral("Console%1").arg(i), board);
        if (c.firstWorking) host.members.first().state = ConsoleState::working;
        if (c.refuse) host.refusing.insert(host.members.first().id);
        const QUuid loop = addLoop(makeTestLoop("hello", LoopTrigger::schedule(5)));
        // 300 seconds is the 5 minute schedule's first due time, so a single tick makes exactly
        // one run.
        host.advance(300);
        engine->tick();
        EXPECT_EQ(lastResult(loop), c.result) << c.name;
        // The run is counted and its time stored in each case, even when there was nobody to send
        // to or the typing was refused.
        EXPECT_EQ(stored(loop).runs, 1) << c.name;
        EXPECT_EQ(stored(loop).lastRunAt, host.clock) << c.name;
    }
}

TEST_F(LoopRuns, ARunLimitEndsTheLoopAfterItsLastRun) {
    struct Case {
        const char* name;
        qint64 limit;
        const char* stopped;
    };
    const Case cases[] = {{"one run", 1, "Stopped after 1 run"}, {"two runs", 2, "Stopped after 2 runs"}};
    for (const Case& c : cases) {
        reset();
        host.addConsole("Zarnel", board);
        LoopStop stop;
        stop.afterRuns = c.limit;
        const QUuid loop = addLoop(makeTestLoop("hello", LoopTrigger::schedule(5), stop));
        // Five due times are more than either limit needs. With a limit of 2, the first two ticks
        // send and the other three must do nothing, which the sent count below would reveal.
        for (int i = 0; i < 5; ++i) {
            host.advance(300);
            engine->tick();
        }
        EXPECT_EQ(host.sent.size(), c.limit) << c.name;
        EXPECT_FALSE(stored(loop).enabled) << c.name;
        // The stop line replaces the result line of the last run, so "Run 2 · sent 1" is no longer
        // there after the second run.
        EXPECT_EQ(lastResult(loop), c.stopped) << c.name;
        EXPECT_EQ(stored(loop).runs, c.limit) << c.name;
    }
}

// The loop has both a goal and a limit of one run, and the manual run reaches that limit. It still
// sends at once, asks for no check, and leaves "Run 1 · sent 1" instead of "Stopped after 1 run".
TEST_F(LoopRuns, AManualRunOfASwitchedOffLoopSendsWithoutCheckingOrStopping) {
    host.addConsole("Zarnel", board);
    LoopStop stop = commandGoal();
    stop.afterRuns = 1;
    const QUuid loop = addLoop(makeTestLoop("hello", LoopTrigger::agentFinished(), stop), false);
    engine->runNow(loop);
    EXPECT_EQ(host.sent.size(), 1);
    EXPECT_TRUE(host.checks.isEmpty());
    EXPECT_FALSE(stored(loop).enabled);
    EXPECT_EQ(stored(loop).runs, 1);
    EXPECT_EQ(lastResult(loop), "Run 1 · sent 1");
}

TEST_F(LoopRuns, TriggersDuringACheckSendOnceToTheirUnionWhenTheGoalIsNotMet) {
    const QUuid a = host.addConsole("Alpha", board).id;
    const QUuid b = host.addConsole("Beta", board).id;
    const QUuid c = host.addConsole("Gamma", board).id;
    const QUuid loop = addLoop(makeTestLoop("fix it", LoopTrigger::outputContains("error", false), commandGoal()));
    // Alpha's first output opens the goal check. Beta's output and Alpha's second one arrive while
    // that check is unanswered, so they may only add to the set of waiting consoles.
    for (const QUuid& printed : {a, b, a}) {
        host.advance(1);
        host.output[printed] = "error";
        engine->tick();
    }
    // Three triggers led to one check. Nothing may be sent before its verdict, because a met goal
    // would have to stop the loop without a prompt.
    ASSERT_EQ(host.checks.size(), 1);
    EXPECT_EQ(host.checks.first().goal.command, "make test");
    EXPECT_TRUE(host.sent.isEmpty());
    // This verdict releases the waiting set {Alpha, Beta} as a single run. Alpha triggered twice
    // but gets one prompt, and Gamma gets none because it printed nothing.
    host.answer(GoalVerdict::notMet("`make test` exited with 2: 3 failed"));
    EXPECT_EQ(host.sentTo(a).size(), 1);
    EXPECT_EQ(host.sentTo(b).size(), 1);
    EXPECT_TRUE(host.sentTo(c).isEmpty());
    EXPECT_EQ(lastResult(loop), "Run 1 · sent 2");
}

TEST_F(LoopRuns, ThreeFailedChecksInARowSwitchTheLoopOffAndEachRunSaysSo) {
    host.addConsole("Zarnel", board);
    const QUuid loop = addLoop(makeTestLoop("hello", LoopTrigger::schedule(5), commandGoal()));
    struct Step {
        GoalVerdict verdict;
        const char* result;
        bool enabled;
    };
    // The count of failures goes 1, 2, then back to 0 at the notMet verdict, then 1, 2, 3. Only
    // the third in a row switches the loop off. Without the reset, the fourth step would already
    // have done so. A failed check before that point does not hold back the prompt.
    const Step steps[] = {
        {GoalVerdict::failed("boom"), "Run 1 · sent 1 · goal check failed: boom", true},
        {GoalVerdict::failed("boom"), "Run 2 · sent 1 · goal check failed: boom", true},
        {GoalVerdict::notMet("`make test` exited with 1"), "Run 3 · sent 1", true},
        {GoalVerdict::failed("boom"), "Run 4 · sent 1 · goal check failed: boom", true},
        {GoalVerdict::failed("boom"), "Run 5 · sent 1 · goal check failed: boom", true},
        {GoalVerdict::failed("bang"), "Switched off: the goal check failed 3 times — bang", false},
    };
    for (const Step& step : steps) {
        host.advance(300);
        engine->tick();
        // There must be exactly one open check per tick. An assertion, because answering with none
        // open would make the remaining steps meaningless.
        ASSERT_EQ(host.checks.size(), 1) << step.result;
        host.answer(step.verdict);
        EXPECT_EQ(lastResult(loop), step.result);
        EXPECT_EQ(stored(loop).enabled, step.enabled) << step.result;
    }
    // Six ticks gave five prompts, since the failure that switches the loop off sends nothing.
    EXPECT_EQ(host.sent.size(), 5);
}

TEST_F(LoopRuns, AMetGoalStopsTheLoopWithoutSending) {
    struct Case {
        const char* name;
        bool atOnce;  // the host answers before its call returns
    };
    const Case cases[] = {{"answered later", false}, {"answered at once", true}};
    for (const Case& c : cases) {
        reset();
        host.addConsole("Zarnel", board);
        // With this set, the verdict arrives while the engine is still inside its own call to the
        // host, so the loop can stop in the middle of tick().
        if (c.atOnce) host.answerAtOnce = GoalVerdict::met("`make test` succeeded");
        const QUuid loop = addLoop(makeTestLoop("hello", LoopTrigger::schedule(5), commandGoal()));
        host.advance(300);
        engine->tick();
        // This settles the "answered later" case. In the other case the loop has already stopped
        // during tick(), and the late answer must change nothing.
        host.answer(GoalVerdict::met("`make test` succeeded"));
        EXPECT_TRUE(host.sent.isEmpty()) << c.name;
        EXPECT_FALSE(stored(loop).enabled) << c.name;
        EXPECT_EQ(lastResult(loop), "Stopped: goal reached — `make test` succeeded") << c.name;
        // Stopped with its state: no check left to answer, nothing due.
        host.advance(300);
        engine->tick();
        EXPECT_TRUE(host.checks.isEmpty()) << c.name;
        EXPECT_TRUE(host.sent.isEmpty()) << c.name;
    }
}
