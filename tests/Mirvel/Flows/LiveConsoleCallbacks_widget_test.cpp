// What a live console's card, host and controller do through their callbacks: state into the stored record
// (logged only when it changes), restart, close and duplicate with their questions, rename, pause, frames,
// notices, the bell and hand-off targets; and what the fleet keeps in step when a console goes.

#include "support/LiveConsoleFixture.h"

#include "CobaltineKit/Store/DebouncedSaver.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Teams/TeamFrameView.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <csignal>

using namespace liveconsoles;

namespace {

// The "mirvel.status" lines written while it lives.
class StatusLog {
public:
    // Qt takes a plain function pointer as handler, so the lambda cannot capture and reaches the
    // list through the static s_lines. Only one StatusLog may live at a time, as a second would
    // take that pointer over. Messages of other categories are dropped meanwhile, not passed on to
    // the previous handler.
    StatusLog() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString& text) {
            if (s_lines && context.category && QLatin1String(context.category) == QLatin1String("mirvel.status"))
                s_lines->append(text);
        });
    }
    // Puts the earlier handler back and then clears the pointer, so it does not outlive the list
    // it points to.
    ~StatusLog() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList& lines() const { return m_lines; }

private:
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// The process state letter of /proc/<pid>/stat ("S", "T", …).
QString processState(int pid) {
    const QByteArray stat = testsupport::readBytes(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name stands in parentheses and may itself hold spaces or a ")", so the last one
    // is sought. In "12 (sh) S 1" it is at index 6 and the letter at 8, hence close + 2. Text
    // without a ")" gives an empty string.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QString() : QString::fromLatin1(stat.mid(close + 2, 1));
}

class CallbackTest : public LiveConsoleTest {
protected:
    struct Question {
        QString message;
        QString button;
    };
    QList<Question> questions;
    // Read when a question is asked, so a test can change it between taps without setting the
    // confirmer again.
    bool answer = false;

    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
    // failed spawn gives a null id.
    QUuid spawnRunning(AgentKind agent = AgentKind::claude, std::optional<PermissionMode> mode = std::nullopt) {
        const std::optional<QUuid> id = model().spawnConsole(agent, mode);
        EXPECT_TRUE(id.has_value());
        if (!id) return {};
        EXPECT_FALSE(childEnvironment(*id).isEmpty());
        return *id;
    }
    void askRecorded() {
        model().setConfirmer([this](const QString& message, const QString& button) {
            questions.append({message, button});
            return answer;
        });
    }
    std::optional<int> pid(const QUuid& id) { return slot(id).controller->pid(); }
    // Hooks take effect asynchronously, so this waits until the card's pill shows the state.
    // Callers wrap it in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT only leaves this helper
    // and not the test.
    void moveTo(const QUuid& id, const char* hook, const char* state) {
        ASSERT_NO_FATAL_FAILURE(sendHook(id, hook));
        ASSERT_TRUE(pumpUntil([&] { return pill(id) == QLatin1String(state); }, 5s)) << state;
    }
};

const char* const prompt = R"({"hook_event_name":"UserPromptSubmit"})";
const char* const asks =
    R"({"hook_event_name":"Notification","notification_type":"permission_prompt","message":"May I?"})";

}  // namespace

TEST_F(CallbackTest, AStateChangeIsLoggedAndReportedOnceButEveryChangeIsSaved) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid id = spawnRunning();
    // The signal callback and the log are put in place after the spawn, so whatever the start
    // itself reports is not counted.
    std::vector<BoardSignal> reported;
    model().onSignal = [&](const BoardSignal& signal) { reported.push_back(signal); };
    StatusLog log;
    ASSERT_NO_FATAL_FAILURE(moveTo(id, prompt, "WORKING"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Zarnel working")});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported.front(), (BoardSignal{BoardSignal::Status{id, ConsoleState::working}}));
    EXPECT_EQ(stored(id)->lastState, ConsoleState::working);
    // Lets the pending save run out, so that a wait seen later can only come from the next call.
    ASSERT_TRUE(pumpUntil([&] { return !model().project().saver().isWaiting(); }, 3s));

    // Working to working: nothing logged or reported, but still saved and counted.
    model().consoleStateChanged(*slot(id).controller);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_TRUE(model().project().saver().isWaiting());

    // A slot whose record left its workspace changes nothing.
    QList<Workspace> boards = model().workspaces();
    // boards is a copy, so the change counts only once it is set back. The slot stays in the model
    // without a record, which is the case wanted here.
    boards.first().consoles.clear();
    model().project().setWorkspaces(boards);
    // Ends any wait the edit itself began, so the check below sees only what consoleStateChanged
    // does.
    model().project().saver().flush();
    model().consoleStateChanged(*slot(id).controller);
    EXPECT_FALSE(model().project().saver().isWaiting());
    EXPECT_TRUE(model().workspaces().first().consoles.isEmpty());
}

TEST_F(CallbackTest, RestartAsksOnlyWhileATurnRunsOrTheUserIsNeeded) {
    ASSERT_NO_FATAL_FAILURE(launch());
    askRecorded();
    const QUuid id = spawnRunning();
    const QString question = QStringLiteral("Restart Zarnel? Its current turn will stop.");
    struct Case {
        const char* name;
        const char* hook;  // the state to restart from; none: ready
        const char* state;
        bool answer;
        bool asked;
        bool restarted;
    };
    // The rows share one console, and each starts where the one before left it. A cancelled
    // restart leaves WORKING, from which the third row moves on to NEEDS YOU; the fourth finds it
    // there already. In the first row the answer is false and the console restarts all the same,
    // because nothing is asked.
    const Case cases[] = {
        {"ready", nullptr, "READY", false, false, true},
        {"working, cancelled", prompt, "WORKING", false, true, false},
        {"needs you, cancelled", asks, "NEEDS YOU", false, true, false},
        {"needs you, confirmed", asks, "NEEDS YOU", true, true, true},
    };
    for (const Case& c : cases) {
        if (c.hook) {
            ASSERT_NO_FATAL_FAILURE(moveTo(id, c.hook, c.state)) << c.name;
        }
        questions.clear();
        answer = c.answer;
        // Both are taken before the tap. The generation must differ as soon as the tap returns,
        // while the new pid may come later and is polled for.
        const std::optional<int> before = pid(id);
        const int generation = slot(id).controller->generation();
        card(id)->restartTapped();
        ASSERT_EQ(questions.size(), c.asked ? 1 : 0) << c.name;
        if (c.asked) {
            EXPECT_EQ(questions.first().message, question) << c.name;
            EXPECT_EQ(questions.first().button, QStringLiteral("Restart")) << c.name;
        }
        EXPECT_EQ(slot(id).controller->generation() != generation, c.restarted) << c.name;
        if (c.restarted) {
            // The pid can be empty between the old process and the new one, so having a value is
            // tested as well as being different.
            EXPECT_TRUE(pumpUntil([&] { return pid(id) && pid(id) != before; }, 5s)) << c.name;
            EXPECT_EQ(pill(id), QStringLiteral("READY")) << c.name;
            ASSERT_FALSE(childEnvironment(id).isEmpty()) << c.name;
        } else {
            EXPECT_EQ(pid(id), before) << c.name;
            EXPECT_EQ(pill(id), QLatin1String(c.state)) << c.name;
        }
    }
}

TEST_F(CallbackTest, CloseAsksOnlyWhileTheProcessRuns) {
    ASSERT_NO_FATAL_FAILURE(launch());
    askRecorded();
    const QUuid running = spawnRunning(AgentKind::codex);
    // A name of its own shows that the question uses the current name and not the one given at
    // spawn.
    slot(running).controller->rename(QStringLiteral("Renamed"));

    answer = false;
    card(running)->closeTapped();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions.first().message, QStringLiteral("Close Renamed? The process will stop."));
    EXPECT_EQ(questions.first().button, QStringLiteral("Close"));
    // Cancelling must leave both the live slot and the stored record; confirming below removes
    // both.
    EXPECT_EQ(model().consoleSlots().count(running), 1u);
    EXPECT_NE(stored(running), nullptr);

    answer = true;
    card(running)->closeTapped();
    EXPECT_EQ(model().consoleSlots().count(running), 0u);
    EXPECT_EQ(stored(running), nullptr);

    // An exited console goes without a question.
    const QUuid exited = spawnRunning(AgentKind::codex);
    ::kill(*pid(exited), SIGKILL);
    // The controller learns of the exit only later. Closing before that would count as closing a
    // running console and ask.
    ASSERT_TRUE(pumpUntil([&] { return !slot(exited).controller->isRunning(); }, 5s));
    questions.clear();
    card(exited)->closeTapped();
    // answer is still true from above, so the console would go either way; only the empty list
    // shows that no question was put.
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(model().consoleSlots().count(exited), 0u);
}

TEST_F(CallbackTest, ADuplicateKeepsAgentModeAndAccountButBypassOnlyWhereAllowed) {
    ASSERT_NO_FATAL_FAILURE(launch());
    struct Case {
        const char* name;
        AgentKind agent;
        std::optional<PermissionMode> mode;
        bool allowBypass;
        std::optional<PermissionMode> expected;
    };
    // Bypass without permission falls back to defaultMode, while plan and accept edits are kept
    // without it. The shell shows that a missing mode stays missing and is not filled in.
    const Case cases[] = {
        {"claude bypass, not allowed", AgentKind::claude, PermissionMode::bypassPermissions, false,
         PermissionMode::defaultMode},
        {"claude bypass, allowed", AgentKind::claude, PermissionMode::bypassPermissions, true,
         PermissionMode::bypassPermissions},
        {"codex accept edits", AgentKind::codex, PermissionMode::acceptEdits, false, PermissionMode::acceptEdits},
        {"codex bypass, yolo allowed", AgentKind::codex, PermissionMode::bypassPermissions, true,
         PermissionMode::bypassPermissions},
        {"claude plan", AgentKind::claude, PermissionMode::plan, false, PermissionMode::plan},
        {"shell without a mode", AgentKind::zsh, std::nullopt, true, std::nullopt},
    };
    for (const Case& c : cases) {
        // One flag drives both settings, since a row uses one agent only. They are set before the
        // spawn, so source and copy are made under the same rules.
        defaults->set(QStringLiteral("allowClaudeBypass"), c.allowBypass);
        defaults->set(QStringLiteral("allowCodexYolo"), c.allowBypass);
        const std::optional<QUuid> source = model().spawnConsole(c.agent, c.mode);
        ASSERT_TRUE(source.has_value()) << c.name;
        // Taken before duplicating, to check below that the copy is placed clear of the source.
        const QRectF from = card(*source)->boardFrame();
        const auto before = model().consoleSlots().size();
        card(*source)->duplicateTapped();
        ASSERT_EQ(model().consoleSlots().size(), before + 1) << c.name;
        const ConsoleRecord& copy = model().workspaces().first().consoles.last();
        EXPECT_NE(copy.id, *source) << c.name;
        EXPECT_EQ(copy.agent, c.agent) << c.name;
        EXPECT_EQ(copy.permissionMode, c.expected) << c.name;
        EXPECT_FALSE(copy.claudeAccountId.has_value()) << c.name;
        EXPECT_NE(copy.name, stored(*source)->name) << c.name;
        // The copy may not have a session yet, but it must never share the source's.
        EXPECT_TRUE(!copy.sessionId || copy.sessionId != stored(*source)->sessionId) << c.name;
        EXPECT_FALSE(copy.frame.rect().intersects(from)) << c.name;
    }
    // A console whose board is gone makes nothing.
    const QUuid lonely = model().consoleSlots().begin()->first;
    QList<Workspace> none;
    // Only the boards are emptied. The slots and their cards remain, so the card can still be
    // tapped with no board behind it.
    model().project().setWorkspaces(none);
    const auto count = model().consoleSlots().size();
    card(lonely)->duplicateTapped();
    EXPECT_EQ(model().consoleSlots().size(), count);
}

TEST_F(CallbackTest, RenamePauseFramesNoticesAndHandOffTargetsActOnTheConsole) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid id = spawnRunning();
    ConsoleCardView* view = card(id);
    std::vector<BoardSignal> reported;
    model().onSignal = [&](const BoardSignal& signal) { reported.push_back(signal); };

    // Renamed exactly as passed; the same text again is still saved.
    view->onRename(QStringLiteral(" Ada "));
    EXPECT_EQ(stored(id)->name, QStringLiteral(" Ada "));
    // Clears the wait left by the first rename, so the one seen below belongs to the second.
    model().project().saver().flush();
    view->onRename(QStringLiteral(" Ada "));
    EXPECT_TRUE(model().project().saver().isWaiting());

    // Pause really stops the child, and the menu's toggle continues it.
    const int child = *pid(id);
    view->onPauseToggle();
    // The flag changes at once, but the stop signal takes effect in the child a moment later, so
    // its state is polled. "T" is the letter Linux gives a stopped process.
    EXPECT_TRUE(view->isPausedProvider());
    EXPECT_TRUE(pumpUntil([&] { return processState(child) == QLatin1String("T"); }, 5s))
        << processState(child).toStdString();
    EXPECT_EQ(pill(id), QStringLiteral("PAUSED"));
    view->onPauseToggle();
    EXPECT_FALSE(view->isPausedProvider());
    // A continued process may be sleeping or running, so anything but "T" will do.
    EXPECT_TRUE(pumpUntil([&] { return processState(child) != QLatin1String("T"); }, 5s));
    EXPECT_EQ(pill(id), QStringLiteral("READY"));

    // Frames reach the record and are reported.
    const QRectF moved(1000, 600, 640, 420);
    // The test plays the part of a drag: it places the card and then calls the callback that
    // passes the frame on.
    view->setBoardFrame(moved);
    view->onMoved(moved);
    EXPECT_EQ(stored(id)->frame.rect(), moved);
    const QRectF resized(1000, 600, 700, 500);
    view->setBoardFrame(resized);
    view->onResized(resized);
    EXPECT_EQ(stored(id)->frame.rect(), resized);
    // Only the last two signals are compared, as the rename and the pause before them may have
    // reported others.
    ASSERT_GE(reported.size(), 2u);
    EXPECT_EQ(reported[reported.size() - 2], (BoardSignal{BoardSignal::Moved{id}}));
    EXPECT_EQ(reported.back(), (BoardSignal{BoardSignal::Resized{id}}));

    // The controller's notices show on the card.
    ASSERT_TRUE(slot(id).controller->onNotice);
    slot(id).controller->onNotice(QStringLiteral("Couldn't resume"));
    EXPECT_EQ(view->notice()->text(), QStringLiteral("Couldn't resume"));
    EXPECT_TRUE(view->notice()->hidePending());

    // Hand-off targets: the other consoles of the board that are not shells, in stored order.
    EXPECT_TRUE(view->handoffTargets().isEmpty());
    const std::optional<QUuid> shell = model().spawnConsole(AgentKind::zsh);
    const std::optional<QUuid> codex = model().spawnConsole(AgentKind::codex);
    ASSERT_TRUE(shell && codex);
    const QList<CardHandoffTarget> targets = view->handoffTargets();
    // Three consoles are on the board. The card's own and the shell are left out, so one remains.
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first().id, *codex);
    EXPECT_EQ(targets.first().name, stored(*codex)->name);
    // Hand-off and the accounts' "Continue on" are wired; without accounts of the user's own no account is offered
    // for a new Claude Code target.
    EXPECT_TRUE(view->onHandoff);
    EXPECT_TRUE(view->onHandoffToClaudeAccount);
    // Must be fatal, because calling an empty std::function on the next line would throw.
    ASSERT_TRUE(view->handoffClaudeAccounts);
    EXPECT_TRUE(view->handoffClaudeAccounts().isEmpty());
    EXPECT_TRUE(view->continueTargets);
}

TEST_F(CallbackTest, TheBellFlashesOnlyCardsWhoseTerminalHasNoKeyboard) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid first = spawnRunning(AgentKind::codex);
    const QUuid second = spawnRunning(AgentKind::codex);
    app->mainWindow().activateWindow();
    QApplication::setActiveWindow(&app->mainWindow());
    // A widget has keyboard focus only in an active window, so the window must be active before a
    // terminal is focused.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&app->mainWindow()));
    app->boardController().focusTerminal(card(second));
    ASSERT_TRUE(card(second)->terminalHasFocus());

    theme.update([](MirvelPreferences& prefs) { prefs.terminal.bell = BellStyle::flash; });
    // The callback is called directly, as if the terminal had rung. The same setting holds for
    // both cards, so focus alone makes the difference.
    slot(second).host->onBell();
    EXPECT_FALSE(card(second)->isFlashingBell());
    slot(first).host->onBell();
    EXPECT_TRUE(card(first)->isFlashingBell());

    theme.update([](MirvelPreferences& prefs) { prefs.terminal.bell = BellStyle::off; });
    // A new console is used because the first card may still be flashing from the bell above.
    const QUuid third = spawnRunning(AgentKind::codex);
    // The keyboard goes back to the second card in case the spawn took it. Without focus on the
    // third, only the setting can keep it from flashing.
    app->boardController().focusTerminal(card(second));
    slot(third).host->onBell();
    EXPECT_FALSE(card(third)->isFlashingBell());
}

TEST_F(CallbackTest, AClosedConsoleLeavesEveryLinkAndAnEmptyTeamLosesItsFrame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid id = spawnRunning();
    const QUuid other = spawnRunning(AgentKind::codex);
    TeamRecord team;
    team.id = QUuid::createUuid();
    team.name = QStringLiteral("Api");
    team.role = TeamRole::backend;
    team.createdAt = QDateTime::currentDateTimeUtc();
    OrchestratorRecord first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("Orchestrator");
    first.linkedConsoleIds = {id, other};
    first.linkedTeamIds = {team.id};
    // Starts as a copy, so it keeps the link to the team, but it gets its own id and links only
    // the other console.
    OrchestratorRecord second = first;
    second.id = QUuid::createUuid();
    second.linkedConsoleIds = {other};
    QList<Workspace> boards = model().workspaces();
    boards.first().teams = {team};
    boards.first().orchestrators = {first, second};
    model().project().setWorkspaces(boards);
    // The team is stored on the board before the controller joins it, and the refit then has a
    // member to build the frame around.
    slot(id).controller->setTeam(team.id);
    model().teams().refitTeam(team.id);
    ASSERT_EQ(model().fleet().teamFrames().size(), 1);
    // A QPointer turns null when its object is deleted, which is how the last check sees the frame
    // go.
    QPointer<QObject> frame(model().fleet().teamFrames().value(team.id).object());
    ASSERT_FALSE(frame.isNull());
    auto* view = dynamic_cast<TeamFrameView*>(frame.data());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->scene(), app->boardController().scrollView()->canvas());
    // The header shows the name in capitals and counts a READY console as idle.
    EXPECT_EQ(view->header(), QStringLiteral("API · 1 idle"));
    // The frame leaves 20 around the card and 54 above it. A card at (100, 100) of 640 by 420
    // gives a frame at (80, 46) of 680 by 494.
    EXPECT_EQ(view->boardFrame(), card(id)->boardFrame().adjusted(-20, -54, 20, 20));

    // The team's header follows its member's state.
    ASSERT_NO_FATAL_FAILURE(moveTo(id, prompt, "WORKING"));
    EXPECT_EQ(view->header(), QStringLiteral("API · 1 working"));
    // No save may be waiting before the removal, or the check after it would prove nothing.
    model().project().saver().flush();
    const qint64 revision = model().fleet().revision();
    // This console is the team's only member, so the team, its frame and the links to it must go
    // along with the console.
    model().removeConsole(id);
    EXPECT_TRUE(model().project().saver().isWaiting());
    const Workspace board = model().workspaces().first();
    EXPECT_TRUE(board.teams.isEmpty());
    EXPECT_TRUE(model().fleet().teamFrames().isEmpty());
    // The frame leaves the scene at once, but the object lives until its deferred deletion, so
    // view can still be read here.
    EXPECT_EQ(view->scene(), nullptr);
    EXPECT_EQ(board.orchestrators.at(0).linkedConsoleIds, QList<QUuid>{other});
    EXPECT_TRUE(board.orchestrators.at(0).linkedTeamIds.isEmpty());
    EXPECT_EQ(board.orchestrators.at(1).linkedConsoleIds, QList<QUuid>{other});
    EXPECT_GT(model().fleet().revision(), revision);
    EXPECT_TRUE(pumpUntil([&] {
        // Deferred deletions are not delivered by plain event processing outside an event loop, so
        // they are sent by hand on each round.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return frame.isNull();
    }));
}
