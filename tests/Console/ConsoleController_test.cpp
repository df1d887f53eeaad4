/*
 * Starts consoles on small shell scripts named like the agents and checks what the controller
 * passes to them, what it reports and what it remembers in its record. A script leaves its
 * arguments, environment or input in a record folder, and the test pumps the event loop until
 * those files or the console's status show the expected result. Scripts have to be written before
 * the console starts, since the agent is looked up at launch. Output, matcher, retiring set and
 * spawner belong to the fixture and are shared by the consoles of one test.
 */
#include "CobaltineKit/Console/ConsoleController.h"

#include "CobaltineKit/Relay/HookRelayServer.h"
#include "CobaltineKit/Pty/PTYProcess.h"

#include "support/FakeAgentFolder.h"
#include "support/Files.h"
#include "support/Processes.h"
#include "support/RecordingOutput.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::processState;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using testsupport::RecordingOutput;

namespace {

// Consoles that run fake agents in a temporary world and write into a recording terminal.
class ControllerTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last, so the temporary folder outlives the other
    // members.
    testsupport::FakeAgentFolder world;
    std::shared_ptr<RecordingOutput> output = std::make_shared<RecordingOutput>();
    std::shared_ptr<RolloutMatcher> matcher = std::make_shared<RolloutMatcher>();
    std::shared_ptr<ConsoleController::RetiringSet> retiring = std::make_shared<ConsoleController::RetiringSet>();
    // Held through the base type so that a test can put in a spawner of its own. That has to
    // happen before `controller` is called, which passes on the pointer it finds at that moment.
    std::shared_ptr<PTYSpawning> spawner = std::make_shared<RealPTYSpawner>();

    // A fatal failure here makes the test framework skip the test body, so no console starts
    // without its folder.
    void SetUp() override { ASSERT_TRUE(world.isValid()); }

    // Runs after the test body has returned and its local consoles are destroyed, also when an
    // ASSERT ended the body early.
    void TearDown() override { retiring->killAll(std::chrono::duration<double>(1.5)); }

    QString path(const QString& relative) const { return world.path(relative); }
    void script(const QString& name, const QByteArray& body) { world.writeAgent(name, body); }
    ConsoleEnvironment environment() const { return world.environment(); }
    // Two overloads rather than a defaulted optional: GCC at -O1 with the sanitizers takes the copy of an empty
    // optional QString for a read of uninitialized memory, and warnings are errors.
    ConsoleRecord record(AgentKind agent) const { return world.record(agent); }
    ConsoleRecord record(AgentKind agent, std::optional<QString> sessionId) const {
        return world.record(agent, std::move(sessionId));
    }

    // An environment without a search path counts as not given and is replaced as a whole, losing
    // any other field set in it. A test that needs one special field therefore starts from
    // `environment()` and changes that.
    std::unique_ptr<ConsoleController> controller(ConsoleRecord r, ConsoleEnvironment env = {}) {
        if (env.searchPath.isEmpty()) env = environment();
        return std::make_unique<ConsoleController>(std::move(r), std::move(env), spawner, output, matcher, retiring);
    }

    // Gives an empty list while the run has not written its file yet, which is why tests poll for
    // a size above zero. Empty arguments are dropped, and an argument holding a line break would
    // come back as several.
    QStringList arguments(int invocation) const {
        QFile file(path(QStringLiteral("record/args.%1").arg(invocation)));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Numbers each run of a fake agent and records its arguments, one per line.
    static QByteArray recordArguments() {
        // The number is the count of args files already there plus one: an empty folder gives
        // args.1, the next run args.2. The shell variable `n` stays set, so script text appended
        // after this can name its own files to match.
        return "n=$(ls \"$RECORD_DIR\" | grep -c '^args\\.')\n"
               "n=$((n + 1))\n"
               "printf '%s\\n' \"$@\" > \"$RECORD_DIR/args.$n\"\n";
    }
};

}  // namespace

TEST_F(ControllerTest, FailedResumeStartsFreshAndKeepsTheSessionToResume) {
    // A run with --resume prints its refusal with colour codes and a line break inside the
    // sentence, then exits with 1. Any other run stays alive, so the second launch is the one that
    // lasts.
    script("claude", recordArguments() +
                         "case \"$1\" in --resume) printf '\\033[31mNo conversation found with\\r\\n session ID: "
                         "%s\\033[0m\\r\\n' \"$2\"; exit 1;; esac\n"
                         "exec sleep 30\n");
    auto console = controller(record(AgentKind::claude, QStringLiteral("S")));
    QStringList notices;
    console->onNotice = [&](const QString& text) { notices << text; };
    console->start(ConsoleController::StartMode::resume);
    // The second argument file proves that a second process was launched after the first one
    // failed.
    ASSERT_TRUE(pumpUntil([&] { return arguments(2).size() > 0; }));
    ASSERT_TRUE(pumpUntil([&] { return console->isRunning(); }));

    EXPECT_EQ(arguments(1).mid(0, 2), (QStringList{"--resume", "S"}));
    const QStringList second = arguments(2);
    ASSERT_GE(second.size(), 2);
    EXPECT_EQ(second.at(0), "--session-id");
    const QString fresh = second.at(1);
    EXPECT_FALSE(QUuid::fromString(fresh).isNull());
    // `QUuid::fromString` accepts both cases, so lower case needs a check of its own.
    EXPECT_EQ(fresh, fresh.toLower());
    EXPECT_EQ(console->record().sessionId, fresh);
    // The new conversation takes over `sessionId`, while the one that could not be resumed moves
    // to `resumeSessionId` and can still be tried later.
    EXPECT_EQ(console->record().resumeSessionId, "S");
    EXPECT_EQ(notices, QStringList{"Couldn't resume — started fresh"});
    // The same text has to reach both the callback and the terminal, once each.
    EXPECT_EQ(output->notices(), notices);
    EXPECT_EQ(console->status().state, ConsoleState::ready);
}

TEST_F(ControllerTest, ASessionThatIsNoPlainIdentityNeverReachesTheCommandLine) {
    script("claude", recordArguments() + "exec sleep 30\n");
    struct Case {
        const char* name;
        QString sessionId;
        bool throughResume;  // given to resume() rather than read from the workspace file
    };
    const Case cases[] = {
        {"an option from the file", QStringLiteral("--settings=/tmp/evil.json"), false},
        {"a path from the file", QStringLiteral("../../etc/x"), false},
        {"blanks from the file", QStringLiteral("a b"), false},
        {"an option given to resume", QStringLiteral("-p"), true},
    };
    // The cases share one record folder, so the script's numbering runs on from case to case and
    // this counter has to follow it.
    int invocation = 0;
    for (const Case& c : cases) {
        ConsoleRecord r = record(AgentKind::claude, c.throughResume ? std::nullopt : std::optional(c.sessionId));
        // The bad identity is put here in each case, even where it is given to `resume` later. The
        // check after construction then shows that the controller drops it before anything starts.
        r.resumeSessionId = c.sessionId;
        auto console = controller(r);
        EXPECT_EQ(console->record().resumeSessionId, std::nullopt) << c.name;
        if (c.throughResume)
            console->resume(c.sessionId);
        else
            console->start(ConsoleController::StartMode::resume);
        ++invocation;
        ASSERT_TRUE(pumpUntil([&] { return arguments(invocation).size() > 0; })) << c.name;
        const QStringList args = arguments(invocation);
        // The list compares whole arguments. Together with the missing --resume and the different
        // `sessionId` below, this shows that a new conversation was started in place of the
        // refused one.
        EXPECT_FALSE(args.contains(c.sessionId)) << c.name;
        EXPECT_FALSE(args.contains(QStringLiteral("--resume"))) << c.name;
        ASSERT_TRUE(console->record().sessionId) << c.name;
        EXPECT_NE(*console->record().sessionId, c.sessionId) << c.name;
        console->stop();
    }
}

TEST_F(ControllerTest, AChildThatCannotBeCreatedIsNamedWithItsError) {
    struct FailingSpawner : PTYSpawning {
        // Throws where a process would have been created, so the launch gets through the agent
        // lookup and fails at the last step.
        std::shared_ptr<PTYHandle> spawn(const LaunchSpec&, PTYSize, PTYOutputHandler, PTYExitHandler) override {
            throw PTYError::forkFailed(EAGAIN);
        }
    };
    // The script is needed although it never runs: without it the launch would end earlier, with
    // "claude not found on PATH".
    script("claude", "exec sleep 30\n");
    spawner = std::make_shared<FailingSpawner>();
    auto console = controller(record(AgentKind::claude));
    console->start(ConsoleController::StartMode::fresh);
    // The system's wording depends on the locale, so the expected text is built from the same
    // error number instead of being spelled out.
    const QString expected =
        QStringLiteral("Couldn't start Claude Code: ") + QString::fromLocal8Bit(std::strerror(EAGAIN));
    // Nothing is pumped between the start and these checks: the failure has to be reported before
    // `start` returns. The exit code 126 is shown although no child existed.
    EXPECT_EQ(output->notices(), QStringList{expected});
    EXPECT_EQ(console->status().state, ConsoleState::exited);
    EXPECT_EQ(console->status().detail, "exited with code 126");
}

TEST_F(ControllerTest, AConsoleWhoseFolderIsGoneSaysSoAndStartsNothing) {
    struct Case {
        const char* name;
        AgentKind agent;
        const char* expected;
    };
    const Case cases[] = {
        {"claude", AgentKind::claude, "Couldn't start Claude Code: the folder “%1” doesn't exist."},
        {"codex", AgentKind::codex, "Couldn't start Codex: the folder “%1” doesn't exist."},
    };
    // A script that did run would leave a marker beside itself, such as bin/claude.ran, which the
    // check after the loop looks for.
    script("claude", "touch \"$0.ran\"\nexec sleep 30\n");
    script("codex", "touch \"$0.ran\"\nexec sleep 30\n");
    for (const Case& c : cases) {
        // A new recording for each case, because notices add up and the comparison is with the
        // complete list. `controller` picks up whatever `output` holds when it is called.
        output = std::make_shared<RecordingOutput>();
        ConsoleRecord r = record(c.agent);
        r.cwd = world.path(QStringLiteral("moved-away"));
        auto console = controller(r);
        console->start(ConsoleController::StartMode::fresh);
        EXPECT_EQ(output->notices(), QStringList{QString::fromUtf8(c.expected).arg(r.cwd)}) << c.name;
        EXPECT_FALSE(console->isRunning()) << c.name;
        EXPECT_EQ(console->pid(), std::nullopt) << c.name;
        EXPECT_EQ(console->status().state, ConsoleState::exited) << c.name;
    }
    EXPECT_TRUE(QDir(world.path(QStringLiteral("bin"))).entryList({QStringLiteral("*.ran")}).isEmpty());
}

TEST_F(ControllerTest, MissingAgentEndsExitedWithoutSpawning) {
    // No script is written in this test, so the lookup on the search path finds no claude.
    auto console = controller(record(AgentKind::claude));
    int changes = 0;
    console->onChange = [&](ConsoleController&) { ++changes; };
    console->start(ConsoleController::StartMode::fresh);
    EXPECT_FALSE(console->isRunning());
    EXPECT_FALSE(console->pid());
    EXPECT_EQ(console->status().state, ConsoleState::exited);
    EXPECT_EQ(console->status().detail, "claude not found on PATH");
    EXPECT_EQ(console->record().lastState, ConsoleState::exited);
    // The failed start reports a single change, already carrying the final state, with no running
    // state announced before it.
    EXPECT_EQ(changes, 1);
}

TEST_F(ControllerTest, ConversationOpenElsewhereIsForked) {
    script("claude", recordArguments() + "exec sleep 30\n");
    QFile live(path("claude/sessions/77.json"));
    ASSERT_TRUE(live.open(QIODevice::WriteOnly));
    // The entry carries the test's own process number, which is certain to belong to a living
    // process, so session "S" appears to be in use elsewhere.
    live.write(QStringLiteral("{\"sessionId\":\"S\",\"pid\":%1}").arg(getpid()).toUtf8());
    live.close();

    auto console = controller(record(AgentKind::claude, QStringLiteral("S")));
    console->start(ConsoleController::StartMode::resume);
    ASSERT_TRUE(pumpUntil([&] { return arguments(1).size() > 0; }));
    const QStringList args = arguments(1);
    ASSERT_GE(args.size(), 5);
    // The old conversation is still named by --resume, but the copy gets an identity of its own:
    // the fifth argument, which must also be the one stored in the record.
    EXPECT_EQ(args.mid(0, 4), (QStringList{"--resume", "S", "--fork-session", "--session-id"}));
    EXPECT_EQ(console->record().sessionId, args.at(4));
    EXPECT_NE(args.at(4), "S");
    EXPECT_EQ(output->notices(), QStringList{"This conversation is open in another terminal — continuing in a copy."});
}

TEST_F(ControllerTest, CodexConsoleFollowsItsSessionLog) {
    const QString id = QStringLiteral("0199dddd-0000-7000-8000-00000000000d");
    // The script blocks in `read` until a line arrives, so its log does not exist before the
    // prompt is sent. It then writes the session line and the start of a turn, and waits 0.4
    // seconds before the end of the turn, which leaves time for the working state to be seen.
    script("codex",
           recordArguments() +
               "IFS= read -r line\n"
               "day=$(date -u +%Y/%m/%d); mkdir -p \"$CODEX_HOME/sessions/$day\"\n"
               "f=\"$CODEX_HOME/sessions/$day/rollout-$(date -u +%Y-%m-%dT%H-%M-%S)-" +
               id.toUtf8() +
               ".jsonl\"\n"
               "now() { date -u +%Y-%m-%dT%H:%M:%S.%3NZ; }\n"
               "printf '{\"timestamp\":\"%s\",\"type\":\"session_meta\",\"payload\":{\"id\":\"" +
               id.toUtf8() +
               "\",\"cwd\":\"%s\",\"source\":\"cli\"}}\\n' \"$(now)\" \"$(pwd -P)\" > \"$f\"\n"
               "printf '{\"timestamp\":\"%s\",\"type\":\"event_msg\",\"payload\":{\"type\":\"task_started\"}}\\n' "
               "\"$(now)\" >> \"$f\"\n"
               "sleep 0.4\n"
               "printf '{\"type\":\"event_msg\",\"payload\":{\"type\":\"task_complete\",\"last_agent_message\":\"Fixed "
               "it\"}}\\n' >> \"$f\"\n"
               "exec sleep 30\n");
    auto console = controller(record(AgentKind::codex));
    std::vector<ConsoleState> states;
    int finished = 0;
    std::optional<ConsoleState> finishedFrom;
    console->onChange = [&](ConsoleController& c) {
        // Keeps changes of state only: ready, ready, working is stored as ready, working. Changes
        // that touch other parts of the status thus don't disturb the comparison.
        if (states.empty() || states.back() != c.status().state) states.push_back(c.status().state);
    };
    console->onFinished = [&](ConsoleController&, ConsoleState previous) {
        ++finished;
        finishedFrom = previous;
    };
    console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(console->isRunning());
    // A fresh Codex console is given no session identity at launch; it learns it from the log, as
    // checked at the end.
    EXPECT_FALSE(console->record().sessionId);
    pumpFor(200ms);
    ASSERT_TRUE(console->sendPrompt(QStringLiteral("fix the bug"), true));
    ASSERT_TRUE(pumpUntil([&] { return console->status().detail == "Fixed it"; }, 15s));
    EXPECT_EQ(states, (std::vector<ConsoleState>{ConsoleState::ready, ConsoleState::working, ConsoleState::ready}));
    EXPECT_EQ(console->status().state, ConsoleState::ready);
    EXPECT_EQ(console->record().sessionId, id);
    // The turn is reported as finished once, and the callback receives the state before the
    // change, working, rather than the ready that follows.
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(finishedFrom, ConsoleState::working);
}

TEST_F(ControllerTest, PauseStopsTheChildAndUnpauseContinuesIt) {
    script("claude", "exec sleep 30\n");
    auto console = controller(record(AgentKind::claude));
    console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(console->pid());
    const int pid = *console->pid();
    // The child has to be seen sleeping ('S') first, so that the stopped state ('T') below can be
    // put down to the pause.
    ASSERT_TRUE(pumpUntil([&] { return processState(pid) == 'S'; }));
    console->pause();
    EXPECT_TRUE(console->isPaused());
    EXPECT_TRUE(pumpUntil([&] { return processState(pid) == 'T'; }));
    // A paused console refuses the prompt outright and does not keep it for later.
    EXPECT_FALSE(console->sendPrompt(QStringLiteral("hi"), true));
    console->unpause();
    EXPECT_FALSE(console->isPaused());
    EXPECT_TRUE(pumpUntil([&] { return processState(pid) == 'S'; }));
}

TEST_F(ControllerTest, RestartWithinTheSubmitDelayNeverSendsTheOldEnter) {
    // Raw mode matters: a terminal in its usual mode turns Return into a line feed, and the search
    // for '\r' below would then find nothing even if an Enter had arrived.
    script("claude", recordArguments() + "stty raw -echo\nexec cat > \"$RECORD_DIR/input.$n\"\n");
    auto console = controller(record(AgentKind::claude));
    console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return arguments(1).size() > 0; }));
    pumpFor(100ms);
    // The text goes out now and its Enter 300 ms later. The restart on the next line falls inside
    // that delay, while the Enter is still pending.
    ASSERT_TRUE(console->sendPrompt(QStringLiteral("first"), true, 300ms));
    console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(pumpUntil([&] { return arguments(2).size() > 0; }));
    // Waits well past the 300 ms, so that an Enter left over from the first run would have reached
    // the second child's input file by now.
    pumpFor(700ms);
    QFile input(path("record/input.2"));
    ASSERT_TRUE(input.open(QIODevice::ReadOnly));
    EXPECT_FALSE(input.readAll().contains('\r'));

    // Drafts: blanks never count; the user's own Enter clears one, the controller's does not.
    EXPECT_TRUE(console->sendPrompt(QStringLiteral("  \n "), false));
    EXPECT_FALSE(console->hasUnsentDraft());
    EXPECT_TRUE(console->sendPrompt(QStringLiteral("brief"), false));
    EXPECT_TRUE(console->hasUnsentDraft());
    // This Return goes through `write`, as the controller's own bytes do, so the draft stays; the
    // same byte through `userInput` clears it.
    console->write("\r", false);
    EXPECT_TRUE(console->hasUnsentDraft());
    console->userInput("\r");
    EXPECT_FALSE(console->hasUnsentDraft());
}

TEST_F(ControllerTest, StopTwiceOrFromACallbackReportsNothingLater) {
    script("claude", "echo started; sleep 0.3; exit 4\n");
    auto console = controller(record(AgentKind::claude));
    int changes = 0;
    console->onChange = [&](ConsoleController& c) {
        ++changes;
        // Stops the console while `start` is still on the stack, so `stop` has to cope with being
        // called from within a change report.
        if (c.isRunning()) c.stop();  // from inside the start's own callback
    };
    console->start(ConsoleController::StartMode::fresh);
    const int afterStop = changes;
    EXPECT_FALSE(console->isRunning());
    console->stop();
    // The script would end with code 4 after 0.3 seconds. Waiting 800 ms gives a late exit report
    // time to arrive, and the unchanged count and the ready state show that none did.
    pumpFor(800ms);
    EXPECT_EQ(changes, afterStop);
    EXPECT_EQ(console->status().state, ConsoleState::ready);
    EXPECT_FALSE(console->sendPrompt(QStringLiteral("late"), true));
}

TEST_F(ControllerTest, AccountLookupAnswers) {
    // The environment is written under a hidden name and then renamed, so once env.N exists it is
    // complete and polling for its existence is enough.
    script("claude",
           recordArguments() +
               "env > \"$RECORD_DIR/.env\" && mv \"$RECORD_DIR/.env\" \"$RECORD_DIR/env.$n\"\nexec sleep 30\n");
    const QUuid account = QUuid::createUuid();
    const struct {
        ClaudeCredentialLookup lookup;
        ConsoleState state;
        std::optional<QString> detail;
        bool keepsAccount;
    } cases[] = {
        {ClaudeCredentialLookup::missing("Work"), ConsoleState::error,
         "Work has no token on this computer — Settings ▸ Agents ▸ Renew token", true},
        {ClaudeCredentialLookup::unreadable("Work", "claude-accounts.json can't be read"), ConsoleState::error,
         "Couldn't read the token for Work (claude-accounts.json can't be read)", true},
        {ClaudeCredentialLookup::removed(), ConsoleState::ready, std::nullopt, false},
        {ClaudeCredentialLookup::token("tok-123"), ConsoleState::ready, std::nullopt, true},
    };
    // Counts the launches that really happen. The first two cases stop at the lookup and start
    // nothing, so the removed account writes env.1 and the token case env.2.
    int spawned = 0;
    for (const auto& c : cases) {
        ConsoleEnvironment env = environment();
        env.claudeCredential = [&](const QUuid&) { return c.lookup; };
        ConsoleRecord r = record(AgentKind::claude);
        r.claudeAccountId = account;
        auto console = controller(r, env);
        console->start(ConsoleController::StartMode::fresh);
        EXPECT_EQ(console->status().state, c.state);
        EXPECT_EQ(console->status().detail, c.detail);
        // An account whose token is missing or unreadable stays in the record, while a removed one
        // is cleared and the console starts without it.
        EXPECT_EQ(console->record().claudeAccountId.has_value(), c.keepsAccount);
        EXPECT_EQ(console->isRunning(), c.state == ConsoleState::ready);
        if (console->isRunning()) {
            const QString written = path(QStringLiteral("record/env.%1").arg(++spawned));
            EXPECT_TRUE(pumpUntil([&] { return QFile::exists(written); }));
        }
        console->stop();
    }
    EXPECT_EQ(spawned, 2);
    // The cases share one output, so this looks for the notice among others instead of comparing
    // the complete list.
    EXPECT_TRUE(output->notices().contains("That Claude account was removed — this console now uses Main."));
    QFile env(path("record/env.2"));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    EXPECT_TRUE(env.readAll().contains("CLAUDE_CODE_OAUTH_TOKEN=tok-123"));
}

TEST_F(ControllerTest, HooksFromTheRealHelperReachTheConsoleThroughTheRelay) {
    // The fake agent runs the real hook helper the way Claude Code does: the hook input on stdin.
    const QByteArray hook = QByteArray(MIRVEL_TQ_HOOK);
    script("claude",
           "IFS= read -r line\n"
           "printf '{\"hook_event_name\":\"UserPromptSubmit\",\"session_id\":\"sess-1\"}' | '" +
               hook +
               "' claude\n"
               "sleep 0.3\n"
               "printf '{\"hook_event_name\":\"Stop\",\"session_id\":\"sess-1\",\"last_assistant_message\":\"Done.\"}' "
               "| '" +
               hook +
               "' claude\n"
               "exec sleep 30\n");
    // The relay listens on the same socket path that the console gets in its environment; the two
    // have to agree for the helper's messages to arrive.
    ConsoleEnvironment env = environment();
    env.socketPath = path("run/tq.sock");

    // Declared before the relay because the relay's callback refers to it. It stays null until the
    // relay has started, hence the null check in the callback.
    std::unique_ptr<ConsoleController> console;
    // Relay callbacks run on its delivery queue; the owner routes them by console identity on the main thread.
    HookRelayServer relay(
        env.socketPath,
        [&](const HookMessage& message) {
            // The message is copied into the queued call, which runs later, when the test pumps
            // the main thread's event loop.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&, message] {
                    if (console && console->record().id == message.consoleId) console->receiveHook(message.event);
                },
                Qt::QueuedConnection);
        },
        [](const StatusLineMessage&) {});
    relay.start();

    console = controller(record(AgentKind::claude), env);
    std::vector<ConsoleState> states;
    console->onChange = [&](ConsoleController& c) {
        if (states.empty() || states.back() != c.status().state) states.push_back(c.status().state);
    };
    console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(console->sendPrompt(QStringLiteral("hello"), true));
    ASSERT_TRUE(pumpUntil([&] { return console->status().lastAssistantMessage == "Done."; }, 15s));
    // The prompt hook brings working and the stop hook brings ready again; the script's 0.3 second
    // pause keeps the two apart.
    EXPECT_EQ(states, (std::vector<ConsoleState>{ConsoleState::ready, ConsoleState::working, ConsoleState::ready}));
    console->stop();
    relay.stop();
}

TEST_F(ControllerTest, PromptsArePastedOnlyWhileTheProgramHasBracketedPasteOn) {
    script("claude", "stty raw -echo\nexec cat > \"$RECORD_DIR/input\"\n");
    auto console = controller(record(AgentKind::claude));
    console->start(ConsoleController::StartMode::fresh);
    // The shell creates this file after `stty` has finished, so its existence means that raw mode
    // is on and the bytes will be recorded unchanged.
    ASSERT_TRUE(pumpUntil([&] { return QFile::exists(path("record/input")); }));
    const auto input = [&] { return testsupport::readBytes(path("record/input")); };
    struct Case {
        const char* name;
        bool bracketedPaste;
        QString text;
        bool submit;
        QByteArray sent;
    };
    // In the first row "\r\n" becomes a single Return and the escape character is dropped, leaving
    // the harmless letters "[A". In the pasted row the line feed is kept, and the submitting
    // Return comes after the closing marker, so it is not part of the paste.
    const Case cases[] = {
        {"typed as keys: line breaks are Returns, controls gone", false, "one\r\ntwo\x1b[A", true, "one\rtwo[A\r"},
        {"a draft typed as keys", false, "draft", false, "draft"},
        {"pasted once the program asks for it", true, "three\nfour", true, "\x1b[200~three\nfour\x1b[201~\r"},
        {"typed again once it stops asking", false, "five", true, "five\r"},
    };
    // Grows along with the file, which is compared whole: a stray byte from one case makes that
    // case and the following ones fail.
    QByteArray expected;
    for (const Case& c : cases) {
        console->setBracketedPaste(c.bracketedPaste);
        ASSERT_TRUE(console->sendPrompt(c.text, c.submit, 20ms)) << c.name;
        expected += c.sent;
        EXPECT_TRUE(pumpUntil([&] { return input() == expected; })) << c.name << ": " << input().toStdString();
    }
    console->stop();
}

TEST_F(ControllerTest, ACodexConsolesEntersCarryTheTextTheySubmit) {
    script("codex", "stty raw -echo\nexec cat > /dev/null\n");
    auto console = controller(record(AgentKind::codex));
    console->start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(console->isRunning());
    // Fetched once and called again later; each call gives the submissions recorded up to then.
    const RolloutMatcher::Submissions submissions = console->enterTracker().submissions();
    console->setBracketedPaste(true);
    ASSERT_TRUE(console->sendPrompt(QStringLiteral("fix the\nparser"), true, 10ms));
    // The prompt's Enter follows its text after 10 ms. Waiting for it keeps it first in the list
    // and apart from the keys typed next.
    ASSERT_TRUE(pumpUntil([&] { return submissions().size() == 1; }));
    console->userInput("typed by hand");
    console->userInput("\r");
    console->userInput("/model\r");
    console->userInput("x\x1b[Dy\r");
    const QList<RolloutMatcher::Submission> got = submissions();
    // An Enter whose text is not known still takes a place in the list. For the last one the
    // cursor moves left before the "y", so the line reads "yx" and joining the typed letters to
    // "xy" would be wrong; no text is given instead.
    ASSERT_EQ(got.size(), 4);
    EXPECT_EQ(got[0].text, "fix the\nparser");
    EXPECT_EQ(got[1].text, "typed by hand");
    EXPECT_EQ(got[2].text, std::nullopt) << "a command to the agent is no prompt";
    EXPECT_EQ(got[3].text, std::nullopt) << "edited with a cursor key";
    console->stop();
}
