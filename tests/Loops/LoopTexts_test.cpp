/*
 * Checks the sentences that describe a loop to the user: the result of a run, the one-line
 * summary, the estimated rate and the shell used for goal commands. Each test is a table of inputs
 * and exact texts, passed straight to a LoopTexts function with no engine or host involved. The
 * wording has to agree with what the engine does, above all where a stored interval is shorter
 * than the one it really runs at.
 */
#include "CobaltineKit/Loops/LoopTexts.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace cobaltine;

namespace {

// The member is running, so its state or a pause set by the test is what decides whether it can be
// sent to.
FleetMember textsMember(const QString& name, ConsoleState state = ConsoleState::ready) {
    FleetMember m;
    m.id = QUuid::createUuid();
    m.name = name;
    m.state = state;
    m.isRunning = true;
    return m;
}

// By default a loop aims at all consoles and has no limit, so each case spells out only the parts
// its text depends on.
LoopRecord textsLoop(const LoopTrigger& trigger, const LoopTarget& target = LoopTarget::allConsoles(),
                     const LoopStop& stop = {}) {
    LoopRecord loop;
    loop.id = QUuid::createUuid();
    loop.trigger = trigger;
    loop.target = target;
    loop.stop = stop;
    return loop;
}

}  // namespace

TEST(LoopTexts, RunSummarySaysWhoWasSentAndTheFirstWhoWasSkipped) {
    const FleetMember zarnel = textsMember("Zarnel", ConsoleState::working);
    const FleetMember quobin = textsMember("Quobin");
    FleetMember paused = textsMember("Vask");
    paused.isPaused = true;
    struct Case {
        const char* name;
        qint64 run;
        QList<FleetMember> sent;
        QList<DeliveryPlan::Skip> skipped;
        qsizetype targets;
        const char* text;
    };
    // The number of targets separates "no targets" from "sent 0": the third case has one target
    // that was neither sent to nor skipped. In the last case 1 sent and 2 skipped make up the 3
    // targets, and only the first skipped console is named, so Vask's pause is counted but not
    // explained.
    const Case cases[] = {
        {"no targets", 5, {}, {}, 0, "Run 5 · no targets"},
        {"all sent", 3, {quobin, quobin}, {}, 2, "Run 3 · sent 2"},
        {"nobody sent", 2, {}, {}, 1, "Run 2 · sent 0"},
        {"skipped", 4, {quobin},
         {{zarnel, zarnel.sendEligibility()}, {paused, paused.sendEligibility()}}, 3,
         "Run 4 · sent 1 · skipped 2 (Zarnel is working)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoopTexts::runSummary(c.run, c.sent, c.skipped, c.targets), c.text) << c.name;
}

TEST(LoopTexts, SummaryLineJoinsTriggerTargetAndStop) {
    TeamRecord frontend;
    frontend.id = QUuid::createUuid();
    frontend.name = "Frontend";
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    // Names are looked up by id. Ids missing here, or missing from the list of teams, are how the
    // cases below express a console or team that no longer exists.
    const QHash<QUuid, QString> names{{a, "Zarnel"}, {b, "Quobin"}};
    LoopStop limits;
    limits.afterRuns = 10;
    limits.afterMinutes = 120;
    // Combines a limit with a goal, which the text joins with "or". It also covers the singular "1
    // run".
    LoopStop one;
    one.afterRuns = 1;
    one.goal = LoopGoal::commandPasses("make test");
    LoopStop judged;
    judged.goal = LoopGoal::agentJudges("Do all tests pass?");
    struct Case {
        const char* name;
        LoopRecord loop;
        const char* text;
    };
    // Whole hours are shortened, so 120 becomes "2 h" while 90 stays in minutes. The time limit is
    // not shortened: it reads "120 min". The summary shows the stored 3 minutes even though the
    // engine runs such a loop every 5. Chosen consoles keep the order they were picked in, unlike
    // the sending itself, which follows the board.
    const Case cases[] = {
        {"hours", textsLoop(LoopTrigger::schedule(120)), "Every 2 h · All consoles · runs until switched off"},
        {"minutes", textsLoop(LoopTrigger::schedule(90)), "Every 90 min · All consoles · runs until switched off"},
        {"stored minutes, not the run interval", textsLoop(LoopTrigger::schedule(3)),
         "Every 3 min · All consoles · runs until switched off"},
        {"team and limits", textsLoop(LoopTrigger::schedule(30), LoopTarget::team(frontend.id), limits),
         "Every 30 min · Frontend · stops after 10 runs or after 120 min"},
        {"removed team", textsLoop(LoopTrigger::agentFinished(), LoopTarget::team(QUuid::createUuid())),
         "When an agent finishes · A removed team · runs until switched off"},
        {"consoles in the list's order", textsLoop(LoopTrigger::agentFinished(), LoopTarget::consoles({b, a})),
         "When an agent finishes · Quobin, Zarnel · runs until switched off"},
        {"no console left", textsLoop(LoopTrigger::agentFinished(), LoopTarget::consoles({QUuid::createUuid()})),
         "When an agent finishes · No consoles · runs until switched off"},
        {"command goal", textsLoop(LoopTrigger::outputContains("error:", true), LoopTarget::allConsoles(), one),
         "When output mentions “error:” · All consoles · stops after 1 run or when `make test` succeeds"},
        {"judged goal", textsLoop(LoopTrigger::agentFinished(), LoopTarget::allConsoles(), judged),
         "When an agent finishes · All consoles · stops when an agent confirms the goal"},
    };
    for (const Case& c : cases) EXPECT_EQ(LoopTexts::summaryLine(c.loop, {frontend}, names), c.text) << c.name;
}

// The estimate is 60 divided by the interval in minutes, times the number of consoles.
TEST(LoopTexts, RateLineFollowsTheIntervalTheEngineRuns) {
    struct Case {
        const char* name;
        LoopTrigger trigger;
        qsizetype consoles;
        const char* text;
    };
    // 15 minutes and two consoles give 4 × 2 = 8, and 45 minutes give 1.33, shown as 1.3. A
    // finished agent has an upper bound per console, so its text ignores the 7 consoles. Output
    // has no predictable rate, so it gets words instead of a number.
    const Case cases[] = {
        {"15 minutes, two consoles", LoopTrigger::schedule(15), 2, "≈ 8 prompts/hour across 2 consoles"},
        {"5 minutes, three consoles", LoopTrigger::schedule(5), 3, "≈ 36 prompts/hour across 3 consoles"},
        {"45 minutes", LoopTrigger::schedule(45), 1, "≈ 1.3 prompts/hour across 1 console"},
        {"120 minutes", LoopTrigger::schedule(120), 1, "≈ 0.5 prompts/hour across 1 console"},
        // A stored schedule under 5 minutes runs every 5 minutes, and the estimate says so.
        {"3 minutes runs as 5", LoopTrigger::schedule(3), 1, "≈ 12 prompts/hour across 1 console"},
        {"0 minutes runs as 5", LoopTrigger::schedule(0), 2, "≈ 24 prompts/hour across 2 consoles"},
        {"no consoles", LoopTrigger::schedule(30), 0, "≈ 0 prompts/hour across 0 consoles"},
        {"agent finished", LoopTrigger::agentFinished(), 7, "≤ 60 prompts/hour per console"},
        {"output", LoopTrigger::outputContains("x", false), 1, "Sends when it happens, across 1 console"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoopTexts::rateDescription(textsLoop(c.trigger), c.consoles), c.text) << c.name;
}

TEST(LoopTexts, GoalShellLineNamesTheShellThatRunsTheCommand) {
    struct Case {
        const char* name;
        const char* shell;
        const char* text;
    };
    // The shell is named by the last part of its path. Fish is replaced by bash, and the text says
    // so, since a user of fish would otherwise expect their own syntax to work.
    const Case cases[] = {
        {"bash", "/bin/bash", "Runs as “bash -lc” in the project folder; exit status 0 means the goal is reached."},
        {"zsh", "/usr/bin/zsh", "Runs as “zsh -lc” in the project folder; exit status 0 means the goal is reached."},
        {"fish gets bash", "/usr/bin/fish",
         "Runs as “bash -lc” in the project folder (fish is not used for goal commands); exit status 0 means the "
         "goal is reached."},
    };
    // The environment is passed in, so the SHELL of whoever runs the tests has no effect.
    for (const Case& c : cases)
        EXPECT_EQ(LoopTexts::goalShellLine({{"SHELL", c.shell}}), c.text) << c.name;
}
