/*
 * Checks the built-in loop templates and the loops made from them. The first test pins the ids,
 * titles, triggers and order of the list, and the second turns each template into a loop and
 * checks that it starts harmlessly: switched off, without limits and with no history. Both walk
 * the same list from LoopTemplates::all(), so a new template has to be added to the first test's
 * table, while the second covers it unchanged.
 */
#include "CobaltineKit/Loops/LoopTemplates.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace cobaltine;

TEST(LoopTemplates, SevenTemplatesInTheirOrder) {
    struct Case {
        const char* id;
        const char* title;
        LoopTrigger trigger;
    };
    // Rows are matched to templates by position, so their order here is part of what is tested.
    const Case cases[] = {
        {"status", "Status check", LoopTrigger::schedule(15)},
        {"keep-going", "Keep going", LoopTrigger::agentFinished()},
        {"fix-build", "Fix the build", LoopTrigger::outputContains("FAILED|error:", true)},
        {"test-guard", "Test guard", LoopTrigger::schedule(30)},
        {"checkpoint", "Checkpoint commit", LoopTrigger::schedule(20)},
        {"review", "Review pass", LoopTrigger::schedule(30)},
        {"standup", "Standup", LoopTrigger::schedule(60)},
    };
    const QList<LoopTemplate>& all = LoopTemplates::all();
    // Must stop the test on a mismatch, since the loop below uses the template's index to read the
    // seven rows.
    ASSERT_EQ(all.size(), 7);
    for (qsizetype i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, cases[i].id);
        EXPECT_EQ(all[i].title, cases[i].title) << cases[i].id;
        EXPECT_TRUE(all[i].trigger == cases[i].trigger) << cases[i].id;
        EXPECT_FALSE(all[i].blurb.isEmpty()) << cases[i].id;
        EXPECT_FALSE(all[i].instruction.isEmpty()) << cases[i].id;
    }
    // "FAILED|error:" is 6 + 1 + 6 = 13 characters, which rules out a stray escape or blank in the
    // pattern.
    EXPECT_EQ(all[2].trigger.text.size(), 13);
    EXPECT_EQ(all[2].instruction, "The last command failed. Find the cause, fix it, and run it again.");
}

TEST(LoopTemplates, ALoopFromATemplateIsOffAimedAtAllAndUnlimited) {
    // Taken once, so that createdAt can be compared exactly and the two loops made below share
    // their time.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const LoopTemplate& t : LoopTemplates::all()) {
        const LoopRecord loop = LoopTemplates::makeLoop(t, now);
        EXPECT_FALSE(loop.id.isNull()) << t.id.toStdString();
        EXPECT_EQ(loop.name, t.title);
        EXPECT_EQ(loop.instruction, t.instruction);
        EXPECT_TRUE(loop.trigger == t.trigger) << t.id.toStdString();
        EXPECT_TRUE(loop.target == LoopTarget::allConsoles()) << t.id.toStdString();
        EXPECT_TRUE(loop.stop.isUnlimited()) << t.id.toStdString();
        EXPECT_FALSE(loop.keepRunningInOtherTabs);
        EXPECT_FALSE(loop.enabled);
        EXPECT_EQ(loop.runs, 0);
        // All three are optional, and a loop that has not run must have none of them set.
        EXPECT_FALSE(loop.startedAt || loop.lastRunAt || loop.lastResult) << t.id.toStdString();
        EXPECT_EQ(loop.consecutiveCheckFailures, 0);
        EXPECT_EQ(loop.createdAt, now);
        EXPECT_TRUE(loop.extra.isEmpty());

        // A second loop from the same template and time must get an id of its own. Once the ids
        // are made equal, comparing the whole records shows that nothing else differs between the
        // two.
        LoopRecord again = LoopTemplates::makeLoop(t, now);
        EXPECT_NE(again.id, loop.id);
        again.id = loop.id;
        EXPECT_EQ(again, loop) << t.id.toStdString();
    }
}
