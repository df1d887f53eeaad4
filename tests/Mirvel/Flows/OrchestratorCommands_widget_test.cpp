// Board commands typed into an orchestrator in the whole application: the offline parser and the headless
// assistant (a fake claude or codex), the outcome in the log, actions run or parked for the OK, the card's
// Confirm and Cancel, the expiry, and what each board action does to the board.

#include "support/AgentCommandFixture.h"

#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "Mirvel/Orchestrator/OrchestratorCardBody.h"
#include "Mirvel/Orchestrator/OrchestratorCardView.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace agentcommands;

namespace {

// Follows a typed board command from the submitted line to its effect. A test submits text to an
// orchestrator, lets events run until runsOut() is back at 0, then compares that orchestrator's
// log, the console slots and the bytes the consoles received. Where the offline reading is not
// enough, a fake assistant replies with what answer() was given beforehand, and hold() keeps its
// run open so that the state in between can be checked. Stops and large sends are parked in the
// fleet's pendingConfirms() until they are confirmed, cancelled or expired. The table tests take a
// new orchestrator for each case, because they compare the whole log.
QByteArray actions(const QByteArray& items) { return R"({"kind":"actions","actions":[)" + items + "]}"; }

class OrchestratorCommandsTest : public AgentCommandTest {
protected:
    // The ASSERT returns from this helper only, so callers wrap start() in ASSERT_NO_FATAL_FAILURE
    // to end the test as well. The window is made active because the Escape tests need real
    // keyboard focus.
    void start() {
        ASSERT_NO_FATAL_FAILURE(launch());
        app->mainWindow().activateWindow();
        QApplication::setActiveWindow(&app->mainWindow());
    }
    OrchestratorCommands& commands() { return model().orchestratorCommands(); }
    // Gives null for an id without a card and for a card view of another type.
    OrchestratorCardView* orchestratorCard(const QUuid& id) {
        return dynamic_cast<OrchestratorCardView*>(model().fleet().orchestratorCards().value(id).get());
    }
    // Types a line into the orchestrator and waits until its command is worked out.
    void command(const QUuid& orchestrator, const QString& text) {
        model().submitOrchestratorInput(orchestrator, text);
        // An offline command is finished when the submit returns, so the wait ends at once for it;
        // an assistant's run needs the event loop. A timeout is reported with the command's text
        // but does not end the test.
        EXPECT_TRUE(pumpUntil([&] { return commands().runsOut() == 0; }, 30s)) << text.toStdString();
    }
    // Asks whether the console still has its slot, not whether its process is running.
    bool live(const QUuid& id) { return model().consoleSlots().count(id) == 1; }
};

TEST_F(OrchestratorCommandsTest, AnOfflineCommandRunsWithoutStartingTheAssistant) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid id = orchestratorLinking({});
    command(id, "/spawn 2 codex");
    // The prefix tells who worked the command out: "info:" for the offline reading here, "ai:" for
    // the assistant in the next test.
    EXPECT_EQ(log(id), (QStringList{"you: /spawn 2 codex", "info: Spawn 2 Codex"}));
    EXPECT_EQ(consolesOf(AgentKind::codex).size(), 2);
    for (const QUuid& console : consolesOf(AgentKind::codex)) EXPECT_TRUE(card(console)->isOnBoard());
    EXPECT_EQ(brainCalls(), 0) << "no agent process was started";
    EXPECT_TRUE(model().fleet().thinking().isEmpty());
}

// Runs one command through both assistants in a single application. The preference changes after
// launch, so the second case also shows that it is read per command and not once at the start.
TEST_F(OrchestratorCommandsTest, TheAssistantsAnswerRunsWhileTheCardSaysThinking) {
    struct Case {
        const char* name;
        const char* agent;  // the "brainAgent" preference
        const char* call;   // how the fake was started
    };
    const Case cases[] = {{"claude", "claude", "-p"}, {"codex", "codex", "exec"}};
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : cases) {
        // The count of 2 Codex consoles below is over the whole board, so the first case's two
        // have to go before the second case adds its own.
        for (const QUuid& console : consolesOf(AgentKind::codex)) model().removeConsole(console);
        // The recorded calls are compared whole below, so a call from the case before must not be
        // among them.
        QFile::remove(home + "/record/brain.calls");
        defaults->set(brainAgentKey, QString::fromLatin1(c.agent));
        const QUuid id = orchestratorLinking({});
        answer(actions(R"({"type":"spawn","agent":"codex","count":2})"));
        // The hold comes before the submit; otherwise the fake could answer before the thinking
        // row is seen.
        hold(true);
        model().submitOrchestratorInput(id, "/get me two more codex helpers");
        // No events are pumped between the submit and this check: the thinking state is set before
        // submitOrchestratorInput returns. The row on the card may follow later, so that is
        // polled.
        ASSERT_TRUE(model().fleet().thinking().contains(id)) << c.name;
        OrchestratorCardView* view = orchestratorCard(id);
        ASSERT_NE(view, nullptr) << c.name;
        EXPECT_TRUE(pumpUntil([&] { return view->body()->thinkingRow()->isVisible(); })) << c.name;
        hold(false);
        ASSERT_TRUE(pumpUntil([&] { return commands().runsOut() == 0; }, 30s)) << c.name;
        EXPECT_FALSE(view->body()->thinkingRow()->isVisible()) << c.name;
        EXPECT_EQ(log(id), (QStringList{"you: /get me two more codex helpers", "ai: Spawn 2 Codex"})) << c.name;
        EXPECT_EQ(consolesOf(AgentKind::codex).size(), 2) << c.name;
        EXPECT_EQ(readBytes(home + "/record/brain.calls"), QByteArray(c.call) + "\n") << c.name;
        // The assistant is given the command without its leading slash.
        EXPECT_TRUE(brainPrompts().contains("Command: get me two more codex helpers")) << c.name;
        EXPECT_EQ(leftoverRunFolders(), QStringList()) << c.name;
        model().removeOrchestrator(id);
    }
}

TEST_F(OrchestratorCommandsTest, WorkForTheAgentsIsSentToTheLinkedConsoles) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid id = orchestratorLinking({alpha});
    // The kind "message" hands the typed text itself to the linked consoles, again without the
    // slash, so the empty action list is not reported as nothing to do.
    answer(R"({"kind":"message","actions":[]})");
    command(id, "/please refactor the parser");
    EXPECT_EQ(log(id),
              (QStringList{"you: /please refactor the parser",
                           "ai: That reads as work for the agents — sent as a message", "sent: Sent to Alpha"}));
    // The log already says "Sent" when the bytes may still be on their way, so the input is
    // polled. It must be one paste followed by a carriage return, which submits it.
    EXPECT_TRUE(pumpUntil([&] {
        return input(alpha) == PromptSender::pasteBytes("please refactor the parser") + "\r";
    })) << input(alpha).toStdString();
}

// Covers two ways to fail: an answer that can't be read and a process that exits with an error.
// Both end in one error line and leave the board without consoles.
TEST_F(OrchestratorCommandsTest, AnAssistantThatFailsRunsNothing) {
    struct Case {
        const char* name;
        QByteArray answer;
        QByteArray failure;  // what the fake prints on its error output before exiting 1; empty: it answers
        const char* line;
    };
    const Case cases[] = {
        {"not json", "this is not json", "",
         "error: Brain unavailable: the answer was not in the expected format — nothing was run. Prefix with > to "
         "send it as a message."},
        {"not logged in", "", "Not logged in · Please run /login",
         "error: Brain unavailable: claude is not logged in — nothing was run. Prefix with > to send it as a message."},
    };
    ASSERT_NO_FATAL_FAILURE(start());
    for (const Case& c : cases) {
        // Takes away a failure set by an earlier case, so that the order of the table doesn't
        // matter.
        QFile::remove(home + "/brain.fail");
        answer(c.answer);
        if (!c.failure.isEmpty()) failWith(c.failure);
        const QUuid id = orchestratorLinking({});
        command(id, "/tidy the board somehow");
        EXPECT_EQ(log(id), (QStringList{"you: /tidy the board somehow", c.line})) << c.name;
        EXPECT_TRUE(model().consoleSlots().empty()) << c.name;
        model().removeOrchestrator(id);
    }
}

TEST_F(OrchestratorCommandsTest, UnsafeOrUnknownActionsAreRefusedAndChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid shell = model().spawnConsole(AgentKind::zsh).value_or(QUuid());
    model().renameConsole(shell, "Shell");
    const QUuid id = orchestratorLinking({alpha});
    // The three actions are judged one by one, and the log keeps their order: an unknown target is
    // refused, a send to a zsh console is refused, and the stop is parked. A refusal does not hold
    // back the actions after it.
    answer(actions(R"({"type":"pause","targets":["Nobody"]},{"type":"send","targets":["Shell"],"text":"rm -rf /"},)"
                   R"({"type":"stop","targets":["Alpha"]})"));
    command(id, "/clean up");
    EXPECT_EQ(log(id),
              (QStringList{"you: /clean up", "error: No console or team called Nobody",
                           "error: Terminals don't receive messages", "info: Waiting for your OK: Stop Alpha"}));
    // A stop waits for the OK, whoever asked for it.
    EXPECT_TRUE(live(alpha));
    EXPECT_FALSE(slot(alpha).controller->isPaused());
    EXPECT_TRUE(model().fleet().pendingConfirms().contains(id));
    EXPECT_EQ(input(alpha), "");
}

// The orchestrator links no console, so "all" has to reach the board's nine consoles by itself.
// The offline "/spawn 2 codex" above ran straight away, while this send is parked.
TEST_F(OrchestratorCommandsTest, AnAssistantsSendToNineConsolesWaitsForTheOk) {
    ASSERT_NO_FATAL_FAILURE(start());
    QList<QUuid> ids;
    for (int i = 0; i < 9; ++i) ids << console(AgentKind::claude, QStringLiteral("C%1").arg(i + 1));
    const QUuid id = orchestratorLinking({});
    answer(actions(R"({"type":"send","targets":["all"],"text":"status?"})"));
    command(id, "/ask everyone for a status");
    ASSERT_EQ(log(id).size(), 2);
    EXPECT_TRUE(log(id).last().startsWith("info: Waiting for your OK: Send to 9")) << log(id).last().toStdString();
    // Gives a send that wrongly went out time to arrive; checked at once, the inputs would be
    // empty either way.
    pumpFor(300ms);
    for (const QUuid& console : ids) EXPECT_EQ(input(console), "");
    commands().confirmPendingCommand(id);
    EXPECT_TRUE(pumpUntil([&] {
        return std::all_of(ids.begin(), ids.end(), [&](const QUuid& console) {
            return input(console) == PromptSender::pasteBytes("status?") + "\r";
        });
    }));
    EXPECT_EQ(log(id).last(), "sent: Sent to 9");
}

// Takes one orchestrator through the ways a parked stop can end: cancelled, confirmed, expired,
// and confirmed too late. Beta has to survive them all, as its stop is refused, expires, or is
// confirmed after its time.
TEST_F(OrchestratorCommandsTest, AStopWaitsForConfirmOrCancelAndExpires) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid beta = console(AgentKind::claude, "Beta");
    const QUuid id = orchestratorLinking({});
    OrchestratorCardView* view = orchestratorCard(id);
    ASSERT_NE(view, nullptr);

    // Cancel.
    command(id, "stop Alpha");
    // mid(1) leaves out the "you:" line that echoes the command.
    EXPECT_EQ(log(id).mid(1), (QStringList{"info: Waiting for your OK: Stop Alpha"}));
    // Looked up once and used for the later commands too, so the card has to keep these buttons
    // rather than build new ones for each question.
    auto* confirm = view->body()->findChild<QPushButton*>("orchestrator-confirm");
    auto* cancel = view->body()->findChild<QPushButton*>("orchestrator-cancel");
    ASSERT_TRUE(confirm && cancel);
    EXPECT_TRUE(pumpUntil([&] { return view->body()->confirmBox()->isVisible(); }));
    EXPECT_EQ(confirm->text(), "Confirm · 1");
    // A second destructive command while the first waits is refused.
    command(id, "stop Beta");
    // The second command is dropped, not queued: cancelling the first does not bring it up.
    EXPECT_EQ(log(id).last(), "error: Confirm or cancel the waiting command first — not run: Stop Beta");
    cancel->click();
    EXPECT_EQ(log(id).last(), "info: Cancelled — nothing was run");
    EXPECT_FALSE(model().fleet().pendingConfirms().contains(id));
    EXPECT_TRUE(live(alpha));

    // Confirm.
    command(id, "stop Alpha");
    ASSERT_TRUE(pumpUntil([&] { return confirm->isVisible(); }));
    confirm->click();
    EXPECT_EQ(log(id).last(), "info: Stop Alpha");
    EXPECT_FALSE(live(alpha));
    EXPECT_TRUE(live(beta));

    // Expiry: the line, and nothing left to confirm.
    commands().setLifetime(300ms);
    command(id, "stop Beta");
    EXPECT_TRUE(pumpUntil([&] { return log(id).last() == "info: Not confirmed in time — nothing was run"; }, 5s));
    EXPECT_FALSE(model().fleet().pendingConfirms().contains(id));
    EXPECT_TRUE(live(beta));

    // Confirm pressed once the time is up but before the expiry's check: nothing runs, nothing is logged.
    commands().setLifetime(0ms);
    // With a lifetime of 0 the command is out of time as soon as it is parked. Pressing Confirm
    // from inside the change signal gets in before the event loop can run the expiry's check.
    QStringList atPress;
    const QMetaObject::Connection press = QObject::connect(&model().fleet(), &FleetState::revisionChanged, [&] {
        // Skips signals sent before the command is parked, and those that come after the press.
        // atPress is filled before confirming, so a signal raised by the confirmation itself
        // returns here instead of pressing again.
        if (!atPress.isEmpty() || !model().fleet().pendingConfirms().contains(id)) return;
        atPress = log(id);
        commands().confirmPendingCommand(id);
    });
    command(id, "stop Beta");
    // The lambda holds references to locals of this test, so it must not outlive them or react to
    // later changes.
    QObject::disconnect(press);
    ASSERT_EQ(atPress.last(), "info: Waiting for your OK: Stop Beta");
    const QStringList before = atPress;
    // Equal to the log at the moment of the press: neither "Stop Beta" nor the "Not confirmed in
    // time" line was added.
    EXPECT_EQ(log(id), before);
    EXPECT_FALSE(model().fleet().pendingConfirms().contains(id));
    EXPECT_TRUE(live(beta));
    pumpFor(100ms);
    EXPECT_EQ(log(id), before) << "the expiry finds nothing left";
}

TEST_F(OrchestratorCommandsTest, EscapeOnTheBoardPressesCancel) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow()));
    console(AgentKind::claude, "Alpha");
    const QUuid id = orchestratorLinking({});
    command(id, "stop Alpha");
    OrchestratorCardView* view = orchestratorCard(id);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return view->body()->confirmBox()->isVisible(); }));
    // The keyboard is on the board itself; the key comes from the window system, as a real one does, and reaches
    // the button inside the board's graphics proxy.
    model().board()->focusBoard();
    QTest::keyClick(app->mainWindow().windowHandle(), Qt::Key_Escape);
    EXPECT_TRUE(pumpUntil([&] { return log(id).last() == "info: Cancelled — nothing was run"; }, 2s))
        << log(id).last().toStdString();
}

// With two commands waiting, the focus decides which one Escape cancels: the key is typed in the
// second card's input, so the first card's stop stays parked.
TEST_F(OrchestratorCommandsTest, EscapeInACardsInputCancelsThatCardsCommandWhileAnotherWaitsToo) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow()));
    console(AgentKind::claude, "Alpha");
    console(AgentKind::claude, "Beta");
    const QUuid one = orchestratorLinking({});
    const QUuid two = orchestratorLinking({});
    command(one, "stop Alpha");
    command(two, "stop Beta");
    OrchestratorCardView* view = orchestratorCard(two);
    ASSERT_TRUE(pumpUntil([&] { return view->body()->confirmBox()->isVisible(); }));
    view->body()->input()->setFocus();
    QTest::keyClick(app->mainWindow().windowHandle(), Qt::Key_Escape);
    // A fixed wait instead of a poll, because the other card must stay unchanged and a late second
    // cancel has to have time to show.
    pumpFor(300ms);
    EXPECT_EQ(log(two).last(), "info: Cancelled — nothing was run");
    EXPECT_EQ(log(one).last(), "info: Waiting for your OK: Stop Alpha");
}

TEST_F(OrchestratorCommandsTest, EscapeInATerminalStaysWithTheTerminal) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow()));
    const QUuid alpha = console(AgentKind::claude, "Alpha");
    const QUuid id = orchestratorLinking({});
    command(id, "stop Alpha");
    ASSERT_TRUE(model().fleet().pendingConfirms().contains(id));
    model().focusConsole(alpha);
    // The key goes to the window and from there to whatever has the focus, so the terminal must
    // really hold it first.
    ASSERT_TRUE(pumpUntil([&] { return card(alpha)->terminalHasFocus(); }));
    QTest::keyClick(app->mainWindow().windowHandle(), Qt::Key_Escape);
    // The terminal's program gets Escape as the byte 0x1b, which shows that the key was delivered
    // and not just ignored by the card.
    EXPECT_TRUE(pumpUntil([&] { return input(alpha).contains('\x1b'); }, 2s)) << input(alpha).toStdString();
    EXPECT_TRUE(model().fleet().pendingConfirms().contains(id));
    EXPECT_EQ(log(id).last(), "info: Waiting for your OK: Stop Alpha");
}

// The first line occupies the held assistant. The second can be read offline and runs meanwhile;
// the third would need the assistant too and is turned away.
TEST_F(OrchestratorCommandsTest, WhileTheAssistantWorksOnlyOfflineCommandsRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid id = orchestratorLinking({});
    answer(R"({"kind":"actions","actions":[]})");
    hold(true);
    model().submitOrchestratorInput(id, "/arrange something clever");
    model().submitOrchestratorInput(id, "/spawn 1 codex");
    model().submitOrchestratorInput(id, "/something else clever");
    // Compared without pumping events, so the offline spawn and the refusal are both logged within
    // their submit calls.
    EXPECT_EQ(log(id), (QStringList{"you: /arrange something clever", "you: /spawn 1 codex", "info: Spawn 1 Codex",
                                    "you: /something else clever",
                                    "info: Still working on the last command — try again in a moment"}));
    EXPECT_EQ(consolesOf(AgentKind::codex).size(), 1);
    hold(false);
    ASSERT_TRUE(pumpUntil([&] { return commands().runsOut() == 0; }, 30s));
    // This line belongs to the first command, whose answer has no actions. As it is the last one,
    // the refused third command was not run afterwards.
    EXPECT_EQ(log(id).last(), "info: Nothing to do");
}

TEST_F(OrchestratorCommandsTest, AnOutcomeForARemovedOrchestratorIsDropped) {
    ASSERT_NO_FATAL_FAILURE(start());
    const QUuid id = orchestratorLinking({});
    // Stands by to show that the late outcome is not written to some other orchestrator's log.
    const QUuid other = orchestratorLinking({});
    answer(actions(R"({"type":"spawn","agent":"codex","count":1})"));
    hold(true);
    model().submitOrchestratorInput(id, "/get me a codex helper");
    // Waits until the assistant has been started, so that the removal falls in the middle of a
    // run.
    ASSERT_TRUE(pumpUntil([&] { return brainCalls() == 1; }, 30s));
    model().removeOrchestrator(id);
    hold(false);
    ASSERT_TRUE(pumpUntil([&] { return commands().runsOut() == 0; }, 30s));
    EXPECT_EQ(model().orchestrator(id), nullptr);
    EXPECT_TRUE(log(other).isEmpty());
    EXPECT_TRUE(model().consoleSlots().empty()) << "nothing ran";
    EXPECT_TRUE(model().fleet().thinking().isEmpty());
}

}  // namespace
