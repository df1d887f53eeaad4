// Output loops: what matches, the rate guard against a loop's own echo, consoles held until they can take text,
// and the one take of each console's output per tick.
#include "CobaltineKit/Loops/LoopEngine.h"

#include "CobaltineKit/Loops/LoopTemplates.h"
#include "CobaltineKit/Loops/LoopTexts.h"

#include "support/LoopHost.h"
#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using testsupport::makeTestLoop;

namespace {

using LoopOutput = testsupport::LoopEngineTest;

const LoopTemplate& fixBuildTemplate() {
    for (const LoopTemplate& t : LoopTemplates::all())
        if (t.id == u"fix-build") return t;
    return LoopTemplates::all().first();
}

}  // namespace

TEST_F(LoopOutput, WhatMatches) {
    struct Case {
        const char* name;
        QString text;
        bool isRegex;
        QString output;
        bool sends;
    };
    const QString flood = QString(16 * 1024, u'a');
    const Case cases[] = {
        {"plain text ignores case", "ERROR", false, "an error here", true},
        {"plain text is not a pattern", "a.c", false, "abc", false},
        {"a pattern ignores case", "fail(ed|ure)", true, "Build FAILURE", true},
        {"a lone parenthesis never matches", "(", true, "( anything (", false},
        {"an empty text never matches", "", false, "anything", false},
        {"no output never matches", "error", false, "", false},
        // Kept as written: the fix-build pattern also matches a count of no failures.
        {"fix-build on a passing summary", fixBuildTemplate().trigger.text, true, "12 passed, 0 failed", true},
        // A user's pathological pattern gives up within its limit and counts as no match.
        {"a pathological pattern gives up", "(a|aa)+$", true, flood + "b", false},
        {"a pathological pattern that would match", "^(a+)+$", true, flood + "!", false},
    };
    for (const Case& c : cases) {
        reset();
        const QUuid zarnel = host.addConsole("Zarnel", board).id;
        addLoop(makeTestLoop("look", LoopTrigger::outputContains(c.text, c.isRegex)));
        host.advance(1);
        host.output[zarnel] = c.output;
        engine->tick();
        EXPECT_EQ(host.sent.size(), c.sends ? 1 : 0) << c.name;
        EXPECT_EQ(host.taken.count(zarnel), 2) << c.name;  // switching on, then the tick: taken even when empty
    }
    // The editor says so under the trigger.
    EXPECT_TRUE(LoopTexts::caseHelp.contains("“0 failed”")) << LoopTexts::caseHelp.toStdString();
}

TEST_F(LoopOutput, AMatchWithinAMinuteOfAnyPromptIsDroppedForGood) {
    const QUuid zarnel = host.addConsole("Zarnel", board).id;
    addLoop(makeTestLoop("Fix the error: then report", LoopTrigger::outputContains("error:", false)));
    host.advance(1);
    host.output[zarnel] = "error: missing semicolon";
    engine->tick();
    ASSERT_EQ(host.sent.size(), 1);

    host.advance(2);  // the agent echoes the instruction
    host.output[zarnel] = "> Fix the error: then report";
    engine->tick();
    host.advance(30);  // a real failure, still inside the minute
    host.output[zarnel] = "error: linker failed";
    engine->tick();
    host.advance(60);  // the minute is over; what was dropped stays dropped
    engine->tick();
    EXPECT_EQ(host.sent.size(), 1);
    EXPECT_TRUE(LoopTexts::guardHelp.contains("missed")) << LoopTexts::guardHelp.toStdString();

    host.advance(1);
    host.output[zarnel] = "error: again";
    engine->tick();
    EXPECT_EQ(host.sent.size(), 2);
}

TEST_F(LoopOutput, AMatchOnABusyConsoleIsHeldUntilItCanTakeText) {
    struct Case {
        const char* name;
        bool staysTarget;
        int sends;
    };
    const Case cases[] = {{"still a target", true, 1}, {"no longer a target", false, 0}};
    for (const Case& c : cases) {
        reset();
        const QUuid zarnel = host.addConsole("Zarnel", board).id;
        host.member(zarnel).state = ConsoleState::working;
        const QUuid quobin = host.addConsole("Quobin", board).id;
        LoopRecord loop = makeTestLoop("fix it", LoopTrigger::outputContains("error", false));
        addLoop(loop);
        host.advance(1);
        host.output[zarnel] = "error: x";
        engine->tick();
        host.advance(1);
        engine->tick();  // still working: still held
        EXPECT_TRUE(host.sent.isEmpty()) << c.name;

        if (!c.staysTarget) {
            loop.target = LoopTarget::consoles({quobin});
            engine->save(loop, board);
            engine->tick();
            loop.target = LoopTarget::allConsoles();
            engine->save(loop, board);
        }
        host.member(zarnel).state = ConsoleState::ready;
        host.advance(1);
        engine->tick();
        EXPECT_EQ(host.sentTo(zarnel).size(), c.sends) << c.name;
        EXPECT_TRUE(host.sentTo(quobin).isEmpty()) << c.name;
    }
}

TEST_F(LoopOutput, EachConsolesOutputIsTakenOncePerTickByTheLoopsThatWatchIt) {
    const QUuid zarnel = host.addConsole("Zarnel", board).id;
    const QUuid otherBoard = QUuid::createUuid();
    const QUuid hidden = host.addConsole("Hidden", otherBoard).id;
    const QUuid shell = host.addConsole("Shell", board, AgentKind::zsh).id;
    addLoop(makeTestLoop("first", LoopTrigger::outputContains("boom", false)));
    addLoop(makeTestLoop("second", LoopTrigger::outputContains("BOOM", false)));
    addLoop(makeTestLoop("off", LoopTrigger::outputContains("boom", false)), false);
    const LoopRecord elsewhere = makeTestLoop("elsewhere", LoopTrigger::outputContains("boom", false));
    engine->save(elsewhere, otherBoard);
    engine->setEnabled(elsewhere.id, true);
    host.taken.clear();

    host.advance(1);
    host.output[zarnel] = "boom";
    host.output[hidden] = "boom";
    host.output[shell] = "boom";
    engine->tick();
    EXPECT_EQ(host.taken, QList<QUuid>{zarnel});
    EXPECT_EQ(host.output.value(hidden), "boom");  // stays with a console nobody watches now
    EXPECT_EQ(host.output.value(shell), "boom");   // plain terminals are never targets
    // Both loops saw it; the second one's match fell inside the minute of the first one's prompt.
    ASSERT_EQ(host.sent.size(), 1);
    EXPECT_EQ(host.sent.first().text, "first");
}
