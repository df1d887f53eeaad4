// Hand-off of a console's conversation in the whole application: the brief written by a fake headless agent
// from the transcript and the git state, the wait for the target, the paste without Enter, the notices, the
// orchestrator's log lines and the clipboard when the target can't take it.

#include "support/AgentCommandFixture.h"

#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Cards/CardMenu.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "Mirvel/AppModel/ConsoleAccounts.h"
#include "support/FakeClaudeToken.h"
#include "support/Transcripts.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMenu>
#include <QProcess>

using namespace agentcommands;

namespace {

// Opens a bracketed paste. A terminal program that has turned this mode on takes everything up to
// ESC [201~ as pasted text, so line breaks in a brief don't submit it. The tests take the closing
// sequence at the end of a console's input as the sign that the whole paste has arrived.
const QByteArray kPasteStart = "\x1b[200~";

// Sets the scene on disk first, then launches the application with start(), and lets source() tie
// a console to the prepared transcript. The tests start a hand-off and pump the event loop until
// its result shows in the target's notice, its recorded input, an orchestrator's log or the
// clipboard.
class HandoffsTest : public AgentCommandTest {
protected:
    // A member rather than a local in SetUp, so that it spans the whole test, including the
    // variable SetUp sets.
    testsupport::EnvGuard configGuard{"CLAUDE_CONFIG_DIR"};
    QString config = dir.filePath(QStringLiteral("claude-config"));

    void SetUp() override {
        AgentCommandTest::SetUp();
        // Claude Code's folder, where the source's transcript lies.
        qputenv("CLAUDE_CONFIG_DIR", QFile::encodeName(config));
        // The file name must match the session id that source() reports, since that id is what
        // links the console to this transcript. Several tests look for the user's request from
        // here in the agent's prompt or in the brief.
        writeBytes(config + "/projects/-work-project/session-a1.jsonl",
                   testsupport::claudeLine("user", "Fix the flaky login test") +
                       testsupport::claudeLine("assistant", "The retry loop ignores the timeout; fixing it now."));
        // A repository with a modified file.
        git({"init", "-q"});
        // Committed with 3 and then rewritten with 5, so git reports a tracked file as modified.
        // That is how login.cpp gets into the prompt and into the brief built without the agent.
        writeBytes(project + "/login.cpp", "int retries = 3;\n");
        git({"add", "login.cpp"});
        // The identity is passed on the command line because a commit fails on a machine where git
        // has none configured.
        git({"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", "start"});
        writeBytes(project + "/login.cpp", "int retries = 5;\n");
        // The default reply of the fake agent. A test that needs another one calls answer() or
        // failWith() before it starts the hand-off.
        answer(R"({"brief":"Carry on with the login retry fix."})");
        // A marker text: a clipboard that still reads "before" shows that the hand-off left it
        // alone.
        QGuiApplication::clipboard()->setText("before");
    }

    // A fatal failure leaves only this helper, not SetUp. As it happens during SetUp, GoogleTest
    // still marks the test as failed and doesn't run its body.
    void git(const QStringList& arguments) {
        QProcess run;
        run.setWorkingDirectory(project);
        run.start("/usr/bin/git", arguments);
        ASSERT_TRUE(run.waitForFinished(10000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    }

    // Callers wrap this in ASSERT_NO_FATAL_FAILURE, because a failed launch would otherwise return
    // from here and let the test carry on. Tests that keep an existing target busy lengthen the
    // second limit afterwards; the one with a new console that never falls quiet shortens the
    // first.
    void start() {
        ASSERT_NO_FATAL_FAILURE(launch());
        model().handoffs().setWaitLimits(20s, 1500ms);
    }
    // The source: a Claude console whose session the hook relay reported.
    QUuid source() {
        const QUuid alpha = console(AgentKind::claude, "Alpha");
        sendHook(alpha, R"({"hook_event_name":"SessionStart","session_id":"session-a1"})");
        // The hook arrives through the event loop, so the id isn't there right after sending. A
        // hand-off started earlier would have no session to find the transcript by. EXPECT is used
        // because ASSERT can't return from a function with a result.
        EXPECT_TRUE(pumpUntil([&] { return slot(alpha).controller->record().sessionId == QString("session-a1"); }));
        return alpha;
    }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    // The one console of `agent` that is not in `before`.
    QUuid added(const QList<QUuid>& before, AgentKind agent) const {
        // Gives a null id when no console or more than one was added, so callers check for null.
        // With {A} before and {A, G} now, the result is G.
        QList<QUuid> now = consolesOf(agent);
        now.removeIf([&](const QUuid& id) { return before.contains(id); });
        return now.size() == 1 ? now.first() : QUuid();
    }
    // Waits for the briefs being written, not for their delivery: a brief can still be waiting for
    // its target when this returns true. Gives false after 30 seconds.
    bool done() {
        return pumpUntil([&] { return model().handoffs().jobsOut() == 0; }, 30s);
    }
};

TEST_F(HandoffsTest, ABriefIsPastedWithoutEnterIntoANewCodexConsole) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    // The card menu's entry.
    ASSERT_TRUE(card(alpha)->onHandoff);
    card(alpha)->onHandoff(ResolvedHandoffDestination::newConsole(AgentKind::codex));
    // Checked without pumping: the new console exists as soon as the menu entry's handler returns,
    // before any brief is written.
    ASSERT_EQ(consolesOf(AgentKind::codex).size(), 1);
    const QUuid beta = consolesOf(AgentKind::codex).first();
    EXPECT_EQ(notice(beta), "Writing the handoff brief…");
    ASSERT_TRUE(pumpUntil([&] { return notice(beta) == "Brief ready — press Enter to send"; }, 30s))
        << notice(beta).toStdString();
    // The notice can appear before the console's process has read the bytes, so the end of the
    // paste is awaited separately before the input is examined.
    ASSERT_TRUE(pumpUntil([&] { return input(beta).endsWith("\x1b[201~"); }));
    const QByteArray typed = input(beta);
    EXPECT_TRUE(
        typed.startsWith(kPasteStart + "Handoff from Alpha (Claude Code):\n\nCarry on with the login retry fix."))
        << typed.toStdString();
    // Enter reaches a terminal program as a carriage return, so its absence shows that nothing was
    // submitted.
    EXPECT_FALSE(typed.contains('\r'));
    EXPECT_TRUE(slot(beta).controller->hasUnsentDraft());
    EXPECT_EQ(app->boardController().selectedCard(), card(beta));
    EXPECT_TRUE(card(beta)->terminalHasFocus());
    // The brief agent saw the conversation and the working tree.
    const QString prompt = brainPrompts();
    EXPECT_TRUE(prompt.contains("Fix the flaky login test")) << prompt.toStdString();
    EXPECT_TRUE(prompt.contains("login.cpp")) << prompt.toStdString();
    EXPECT_EQ(clipboard(), "before");
    EXPECT_EQ(leftoverRunFolders(), QStringList());
}

// The list must leave out both the source itself and the Terminal spawned here. The hand-off is
// then started by triggering the found entry, which also checks that the entry is wired to the
// right target.
TEST_F(HandoffsTest, TheCardMenuOffersNewConsolesAndTheOtherAgents) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::codex, "Beta");
    model().spawnConsole(AgentKind::zsh);
    std::unique_ptr<QMenu> menu(CardMenu::build(*card(alpha)));
    QMenu* handoff = nullptr;
    // The submenu is found by its visible text, so a changed label fails at the null check below
    // rather than further on.
    for (QAction* action : menu->actions())
        if (action->text() == "Hand off to…") handoff = action->menu();
    ASSERT_NE(handoff, nullptr);
    QStringList titles;
    QAction* toBeta = nullptr;
    for (QAction* action : handoff->actions()) {
        if (action->isSeparator()) continue;
        titles << action->text();
        if (action->text() == "Beta") toBeta = action;
    }
    EXPECT_EQ(titles, (QStringList{"New Claude Code", "New Codex", "Beta"}));
    ASSERT_NE(toBeta, nullptr);
    toBeta->trigger();
    EXPECT_EQ(notice(beta), "Writing the handoff brief…");
    EXPECT_TRUE(pumpUntil([&] { return notice(beta) == "Brief ready — press Enter to send"; }, 30s));
}

TEST_F(HandoffsTest, AnOrchestratorsHandoffIsFollowedInItsLog) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    const QUuid id = orchestratorLinking({});
    // The command names only the target; the selected card supplies the source, which is why the
    // log reads Alpha → Beta.
    model().board()->selectCard(card(alpha));
    model().submitOrchestratorInput(id, "/handoff to Beta");
    // The fourth line is the one that reports the delivery, so this count marks the end of the
    // hand-off.
    ASSERT_TRUE(pumpUntil([&] { return log(id).size() == 4; }, 30s)) << log(id).join("\n").toStdString();
    EXPECT_EQ(log(id), (QStringList{"you: /handoff to Beta", "info: Hand off Alpha → Beta",
                                    "info: Writing a handoff brief from Alpha…",
                                    "sent: Brief from Alpha is ready in Beta — press Enter there"}));
    // The log says it was typed; the agent reads it a moment later.
    ASSERT_TRUE(pumpUntil([&] { return input(beta).endsWith("\x1b[201~"); })) << input(beta).toStdString();
    EXPECT_TRUE(input(beta).startsWith(kPasteStart + "Handoff from Alpha (Claude Code):\n\n"));
}

TEST_F(HandoffsTest, AFailingBriefAgentStillGivesABrief) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    // Takes the place of the reply set in SetUp. The message given here must turn up in the
    // brief's heading as the reason for the missing summary.
    failWith("model overloaded");
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return notice(beta) == "Brief ready — press Enter to send"; }, 30s));
    ASSERT_TRUE(pumpUntil([&] { return input(beta).endsWith("\x1b[201~"); }));
    // Built without the agent: the last requests and the changed files.
    EXPECT_TRUE(
        input(beta).startsWith(kPasteStart + "Handoff from Alpha (Claude Code) — no summary (model overloaded)."))
        << input(beta).toStdString();
    EXPECT_TRUE(input(beta).contains("1. Fix the flaky login test")) << input(beta).toStdString();
    EXPECT_TRUE(input(beta).contains("login.cpp")) << input(beta).toStdString();
    // These words occur only in the default reply, so the brief owes nothing to it.
    EXPECT_FALSE(input(beta).contains("Carry on"));
}

TEST_F(HandoffsTest, ATargetThatCantTakeTheBriefLeavesItOnTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid gamma = console(AgentKind::claude, "Gamma");
    const QUuid id = orchestratorLinking({});
    // Paused before the hand-off starts: the brief is still written, and only its delivery is
    // refused.
    slot(gamma).controller->pause();
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(gamma),
                                    ClaudeAccountSelection::defaultAccount(), id);
    ASSERT_TRUE(pumpUntil([&] { return notice(gamma) == "Gamma is paused — the brief is on your clipboard"; }, 30s))
        << notice(gamma).toStdString();
    EXPECT_TRUE(clipboard().startsWith("Handoff from Alpha (Claude Code):\n\nCarry on")) << clipboard().toStdString();
    EXPECT_EQ(log(id).last(),
              "error: Couldn't type the brief from Alpha into Gamma (is paused); it is on the clipboard");
    slot(gamma).controller->unpause();
    // The clipboard takes the place of the paste; the target doesn't get both.
    EXPECT_EQ(input(gamma), "");
}

TEST_F(HandoffsTest, ASecondBriefForTheSameTargetGoesToTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    // Both are started before the event loop runs again, so both aim at a Beta without a draft.
    // Whichever is delivered second finds the first one's unsent text there.
    for (int i = 0; i < 2; ++i)
        model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                        ClaudeAccountSelection::defaultAccount(), std::nullopt);
    ASSERT_TRUE(pumpUntil(
        [&] { return notice(beta) == "Beta already has an unsent brief — this one is on your clipboard"; }, 30s))
        << notice(beta).toStdString();
    EXPECT_TRUE(clipboard().startsWith("Handoff from Alpha")) << clipboard().toStdString();
    // One paste start means that the second brief wasn't added to the draft.
    EXPECT_EQ(input(beta).count(kPasteStart), 1);
}

TEST_F(HandoffsTest, ATargetClosedWhileWaitingLeavesTheBriefOnTheClipboard) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    const QUuid id = orchestratorLinking({});
    // With the 1.5 seconds from start(), the wait for a busy Beta could run out before the console
    // is closed, and the test would see the wrong reason.
    model().handoffs().setWaitLimits(20s, 20s);
    sendHook(beta, R"({"hook_event_name":"UserPromptSubmit"})");
    ASSERT_TRUE(pumpUntil([&] { return slot(beta).controller->status().state == ConsoleState::working; }));
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), id);
    // The brief has to be finished first, so that closing Beta falls in the wait for the target
    // and not in the writing.
    ASSERT_TRUE(done());
    model().removeConsole(beta);
    // Started directly rather than by a typed command, so the log is shorter than with /handoff
    // and the error is its second line. Five seconds is well under the 20-second limit, so it is
    // the closing that ends the wait.
    ASSERT_TRUE(pumpUntil([&] { return log(id).size() == 2; }, 5s)) << log(id).join("\n").toStdString();
    EXPECT_EQ(log(id).last(), "error: The target of the brief from Alpha has stopped — the brief is on your clipboard");
    EXPECT_TRUE(clipboard().startsWith("Handoff from Alpha"));
}

TEST_F(HandoffsTest, AWorkingTargetIsTypedIntoOnceItIsReady) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    // Long enough that the limit can't send the brief to the clipboard before the Stop hook below
    // arrives.
    model().handoffs().setWaitLimits(20s, 20s);
    sendHook(beta, R"({"hook_event_name":"UserPromptSubmit"})");
    ASSERT_TRUE(pumpUntil([&] { return slot(beta).controller->status().state == ConsoleState::working; }));
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    ASSERT_TRUE(done());
    // The brief is ready by now; the extra time gives a paste that comes too early the chance to
    // show up.
    pumpFor(500ms);
    EXPECT_EQ(input(beta), "") << "not while it works";
    // Ends the working state, which is what releases the waiting brief.
    sendHook(beta, R"({"hook_event_name":"Stop"})");
    EXPECT_TRUE(pumpUntil([&] { return notice(beta) == "Brief ready — press Enter to send"; }, 10s));
    EXPECT_TRUE(pumpUntil([&] { return input(beta).startsWith(kPasteStart + "Handoff from Alpha"); }));
}

TEST_F(HandoffsTest, ClosingTheProjectWhileTheBriefIsWrittenDropsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    // Keeps the fake agent from answering. Together with the wait for its first call, this makes
    // sure that the project closes while the brief is being written.
    hold(true);
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return brainCalls() == 1; }, 30s));
    // Answers yes to any question closing may ask, so the test doesn't stop at a dialog.
    model().setConfirmer([](const QString&, const QString&) { return true; });
    ASSERT_TRUE(model().closeProject());
    // Lets the agent finish after its target has gone. The late result must be dropped: unlike a
    // target closed on its own, a closed project leaves nothing on the clipboard.
    hold(false);
    ASSERT_TRUE(done());
    pumpFor(300ms);
    EXPECT_EQ(clipboard(), "before");
    EXPECT_TRUE(model().consoleSlots().empty());
}

TEST_F(HandoffsTest, ABriefThatWouldEndThePasteIsTypedWithoutEnter) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    // The raw string leaves the escapes for the JSON parser, which turns them into a paste end, a
    // carriage return and a cursor key. Pasted as they are, the first would close the paste early
    // and the carriage return would then count as Enter.
    answer(R"({"brief":"done \u001b[201~\r rm -rf build \u001b[A"})");
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return notice(beta) == "Brief ready — press Enter to send"; }, 30s));
    ASSERT_TRUE(pumpUntil([&] { return input(beta).endsWith("\x1b[201~"); }));
    pumpFor(300ms);
    EXPECT_FALSE(input(beta).contains('\r')) << input(beta).toStdString();
    // One escape opens the paste and one closes it. The brief carries two more, so passing them
    // through would give 4.
    EXPECT_EQ(input(beta).count('\x1b'), 2) << "only the paste's own start and end";
}

TEST_F(HandoffsTest, TerminalsTakeNoPartInAHandoff) {
    struct Case {
        const char* name;
        bool fromShell;
        std::optional<AgentKind> newTarget;  // none: the existing console of the other kind
    };
    // In order: the shell to a new Codex console, Alpha to the existing shell, and Alpha to a new
    // shell.
    const Case cases[] = {
        {"from a Terminal", true, AgentKind::codex},
        {"to a Terminal", false, std::nullopt},
        {"to a new Terminal", false, AgentKind::zsh},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = source();
    const QUuid shell = model().spawnConsole(AgentKind::zsh).value_or(QUuid());
    const QUuid id = orchestratorLinking({});
    for (const Case& c : cases) {
        const std::size_t before = model().consoleSlots().size();
        const QUuid from = c.fromShell ? shell : alpha;
        const ResolvedHandoffDestination to = c.newTarget ? ResolvedHandoffDestination::newConsole(*c.newTarget)
                                                          : ResolvedHandoffDestination::console(shell);
        model().handoffs().startHandoff(from, to, ClaudeAccountSelection::defaultAccount(), id);
        // Read straight after the call, without pumping: a refused hand-off never becomes a job,
        // and the next check shows that it opens no console either.
        EXPECT_EQ(model().handoffs().jobsOut(), 0u) << c.name;
        EXPECT_EQ(model().consoleSlots().size(), before) << c.name;
    }
    // Checked once after the loop, so it covers all three cases: no agent run, no log line and no
    // notice.
    EXPECT_EQ(brainCalls(), 0);
    EXPECT_TRUE(log(id).isEmpty());
    EXPECT_EQ(notice(shell), "");
}

TEST_F(HandoffsTest, ACodexConversationIsBriefedFromItsRollout) {
    const testsupport::EnvGuard codexGuard("CODEX_HOME");
    const QString codexHome = dir.filePath(QStringLiteral("codex-home"));
    // Set before start(), so the application has it from launch.
    qputenv("CODEX_HOME", QFile::encodeName(codexHome));
    const QString session = QStringLiteral("0199a213-81c0-7800-8aa1-bbab2a035a53");
    // The session id at the end of the file name is the one the console is resumed with below,
    // which ties the two together.
    writeBytes(codexHome + "/sessions/2026/12/17/rollout-2026-12-17T10-00-00-" + session + ".jsonl",
               testsupport::codexLine("user", "Speed up the CSV importer") +
                   testsupport::codexLine("assistant", "Parsing in one pass now."));
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::codex, "Alpha");
    // Codex's session comes from its rollout; resuming sets it at once.
    slot(alpha).controller->resume(session);
    ASSERT_TRUE(pumpUntil([&] { return slot(alpha).controller->record().sessionId == session; }));
    const QUuid beta = console(AgentKind::claude, "Beta");
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    ASSERT_TRUE(pumpUntil([&] { return input(beta).endsWith("\x1b[201~"); }, 30s)) << notice(beta).toStdString();
    EXPECT_TRUE(input(beta).startsWith(kPasteStart + "Handoff from Alpha (Codex):\n\nCarry on"))
        << input(beta).toStdString();
    const QString prompt = brainPrompts();
    EXPECT_TRUE(prompt.contains("Speed up the CSV importer")) << prompt.toStdString();
    // The Claude transcript from SetUp is on disk here too, so this shows that the source's kind
    // decides which conversation is read.
    EXPECT_FALSE(prompt.contains("Fix the flaky login test")) << "not the Claude transcript";
}

TEST_F(HandoffsTest, AtTheLimitABusyTargetGetsTheClipboardAndANewOneIsTypedInto) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Both limits are short here, as the test lets each run out: first for a busy existing
    // console, then for a new one.
    model().handoffs().setWaitLimits(1500ms, 1500ms);
    const QUuid alpha = source();
    const QUuid beta = console(AgentKind::claude, "Beta");
    sendHook(beta, R"({"hook_event_name":"UserPromptSubmit"})");
    ASSERT_TRUE(pumpUntil([&] { return slot(beta).controller->status().state == ConsoleState::working; }));

    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::console(beta),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    EXPECT_TRUE(pumpUntil([&] { return clipboard().startsWith("Handoff from Alpha"); }, 30s));
    EXPECT_EQ(notice(beta), "Beta is working — the brief is on your clipboard");
    EXPECT_EQ(input(beta), "");

    // A new agent that never stops printing is typed into once the limit has passed.
    ASSERT_TRUE(QFile::rename(home + "/bin/claude", home + "/claude-before"));
    // Calls with -p, which write the brief, go on to the script moved aside; other launches become
    // a console that prints a dot every 0.1 seconds and so never falls quiet. Raw mode without
    // echo keeps the input bytes unchanged, ?2004h turns on bracketed paste, and cat records the
    // input in the file named after the console.
    testsupport::writeScript(home + "/bin/claude",
                             "[ \"$1\" = -p ] && exec \"$HOME/claude-before\" \"$@\"\n"
                             "stty raw -echo\n"
                             "printf '\\033[?2004h'\n"
                             "while :; do printf .; sleep 0.1; done &\n"
                             "exec cat > \"$HOME/record/$COBALTINE_CONSOLE_ID.in\"\n");
    // The first half left its brief on the clipboard, so the marker is put back for the last
    // check.
    QGuiApplication::clipboard()->setText("before");
    const QList<QUuid> before = consolesOf(AgentKind::claude);
    QElapsedTimer clock;
    // Started before the hand-off, so the time also covers writing the brief. It can prove only
    // that the paste didn't come before 1.5 seconds, not how long after the limit it came.
    clock.start();
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::newConsole(AgentKind::claude),
                                    ClaudeAccountSelection::defaultAccount(), std::nullopt);
    const QUuid gamma = added(before, AgentKind::claude);
    ASSERT_FALSE(gamma.isNull());
    ASSERT_TRUE(pumpUntil([&] { return input(gamma).endsWith("\x1b[201~"); }, 30s)) << notice(gamma).toStdString();
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(notice(gamma), "Brief ready — press Enter to send");
    EXPECT_EQ(clipboard(), "before");
}

TEST_F(HandoffsTest, ANewClaudeConsoleStartsOnTheChosenAccount) {
    // Must be set before start(), so that the application is launched with this store, which holds
    // the token in memory.
    secrets = std::make_shared<MemorySecretStore>();
    ASSERT_NO_FATAL_FAILURE(start());
    const auto work = model().accounts().claudeAccountStore()->add("Work", testsupport::fakeClaudeToken('W'));
    ASSERT_TRUE(work.ok());
    // The account was added straight to the store, so the model has to read it again before the
    // hand-off can use it.
    model().accounts().claudeAccounts().reload();
    const QUuid alpha = source();
    const QList<QUuid> before = consolesOf(AgentKind::claude);
    model().handoffs().startHandoff(alpha, ResolvedHandoffDestination::newConsole(AgentKind::claude),
                                    ClaudeAccountSelection::specific(work->id), std::nullopt);
    const QUuid beta = added(before, AgentKind::claude);
    ASSERT_FALSE(beta.isNull());
    // The account is on the console's record as soon as it is created, before the brief is ready.
    EXPECT_EQ(stored(beta)->claudeAccountId, work->id);
    ASSERT_TRUE(pumpUntil([&] { return notice(beta) == "Brief ready — press Enter to send"; }, 30s))
        << notice(beta).toStdString();
    EXPECT_TRUE(pumpUntil([&] { return input(beta).startsWith(kPasteStart + "Handoff from Alpha"); }));
}

}  // namespace
