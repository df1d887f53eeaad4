// The practice board's consoles as the application runs them: a console controller started from a real
// sandbox's console environment through the scripted spawner, its output in a real terminal host and view,
// typing through the view, and the program-status reports reaching the console's state.
#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Onboarding/PracticeSandbox.h"
#include "CobaltineKit/Onboarding/ScriptedPTYSpawner.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/TerminalHosts.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include <mutex>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::pumpUntil;

namespace {

// Marks the point where Codex waits for input again. Tests wait for the stream to end with it
// before they compare bytes.
const QByteArray kPracticeCodexPrompt = "\033[38;5;75m›\033[0m ";
// The question and its status report, in the order they must be sent. The report is an escape
// sequence ended by ESC and a backslash, which the terminal takes in without showing it.
const QByteArray kPracticeRequest =
    "\r\n\033[1mCodex wants to edit README.md\033[0m\r\n  1  Allow    2  Deny\r\n"
    "\033]7501;state=blocked:kind=permission:msg=Q29kZXggd2FudHMgdG8gZWRpdCBSRUFETUUubWQ=:app=mirvel-practice\033\\";
// Begins with the echo of the typed key, so a test adds nothing for the key press itself.
const QByteArray kPracticeDenied =
    "2\r\n  Denied. Codex asks again in a moment; press 1 to allow.\r\n"
    "\033]7501;state=idle:app=mirvel-practice\033\\";
// Holds two reports, working and then done, with the visible result between them. It is built from
// the prompt constant, which must stay defined above it because constants in one file are
// initialised from top to bottom.
const QByteArray kPracticeApproved =
    "1\r\n  Allowed. Editing README.md…\r\n"
    "\033]7501;state=working:msg=ZWRpdGluZyBSRUFETUUubWQ=:app=mirvel-practice\033\\"
    "  README.md updated.\r\n\r\n"
    "\033]7501;state=done:msg=UkVBRE1FLm1kIHVwZGF0ZWQ=:app=mirvel-practice\033\\" +
    kPracticeCodexPrompt;

// The console's terminal: every byte goes to the real host and is kept whole, so a test can compare streams.
class PracticeTerminal : public ConsoleOutput, public std::enable_shared_from_this<PracticeTerminal> {
public:
    // Takes the host's feed once, at construction, so later output doesn't have to touch the host
    // object from another thread. The host is held by reference and must outlive this terminal.
    explicit PracticeTerminal(TerminalHost& host) : m_host(host), m_feed(host.threadSafeFeed()) {}

    // The console's queue.
    void feed(QByteArrayView bytes) override {
        {
            // Bytes are recorded before they are passed on, so text that a test sees on the screen
            // is already in bytes(). The lock is released before the host's feed runs, so no
            // outside code runs while it is held.
            std::lock_guard guard(m_lock);
            m_bytes.append(bytes);
        }
        m_feed(bytes);
    }
    // Notices go to the host alone and don't enter the recorded stream, which holds only what was
    // fed.
    void printNotice(const QString& text) override { m_host.printNotice(text); }
    Feed threadSafeFeed() override {
        // The returned feed owns a reference to this object and may outlive the caller's. That
        // works only when the terminal is held by a shared_ptr, as the fixture does. It goes
        // through feed(), so these bytes are recorded too.
        return [self = shared_from_this()](QByteArrayView bytes) { self->feed(bytes); };
    }
    void followChild(const std::shared_ptr<PTYHandle>& child) override { m_host.followChild(child); }

    QByteArray bytes() const {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }

private:
    TerminalHost& m_host;  // main thread only
    const Feed m_feed;
    mutable std::mutex m_lock;
    QByteArray m_bytes;
};

// A practice console wired as the application mounts one: typing and replies to the controller, program-status
// reports into its state machine. Main thread.
class PracticeConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_base.isValid());
        PracticeSandbox::Created made =
            PracticeSandbox::create({m_base.path(), true}, {{"SHELL", "/bin/sh"}, {"HOME", m_base.path()}});
        // The message is built only when the assertion fails, so std::get for the error never runs
        // on a result that holds a sandbox.
        ASSERT_TRUE(std::holds_alternative<PracticeSandbox>(made))
            << std::get<PracticeSandboxError>(made).localizedDescription().toStdString();
        m_sandbox = std::get<PracticeSandbox>(made);
    }

    void TearDown() override {
        // Runs even when SetUp failed, in which case there is no controller yet.
        if (m_controller) m_controller->stop();
    }

    // Builds a new controller on the fixture's one host, terminal and spawner, and points the
    // host's callbacks at it. A test may call this again after stopping the earlier console;
    // recorded states and launches carry on from before.
    void start(AgentKind agent, ConsoleController::StartMode mode = ConsoleController::StartMode::fresh,
               std::optional<QString> sessionId = {}) {
        ConsoleRecord record;
        record.id = QUuid::createUuid();
        record.agent = agent;
        record.name = QStringLiteral("practice-") + rawValue(agent);
        record.cwd = m_sandbox.projectPath();
        record.sessionId = std::move(sessionId);
        record.createdAt = QDateTime::currentDateTimeUtc();
        m_controller = std::make_shared<ConsoleController>(record, m_sandbox.consoleEnvironment, m_spawner, m_terminal,
                                                           std::make_shared<RolloutMatcher>(),
                                                           std::make_shared<ConsoleController::RetiringSet>());
        // Weak, so the host doesn't keep a replaced or finished controller alive; input that
        // arrives after that is dropped.
        const std::weak_ptr<ConsoleController> weak = m_controller;
        m_host->onInput = [weak](const QByteArray& bytes) {
            if (const auto live = weak.lock()) live->userInput(bytes);
        };
        m_host->onReply = [weak](const QByteArray& bytes) {
            if (const auto live = weak.lock()) live->sendReply(bytes);
        };
        // Closes the loop: a report in the console's output is parsed by the terminal and comes
        // back here as an event that moves the controller's state.
        m_host->onProgramStatus = [weak](const ProgramStatusUpdate& update) {
            if (const auto live = weak.lock()) live->handle(StatusEvent::programStatus(update));
        };
        m_controller->onChange = [this](ConsoleController& controller) {
            // Repeats of the same state are folded, so a change in detail alone adds no entry.
            // After the first entry the list holds transitions, not notifications.
            if (m_states.empty() || m_states.back() != controller.status().state)
                m_states.push_back(controller.status().state);
        };
        // Last, so that callbacks are in place before the first output or state change.
        m_controller->start(mode);
    }

    // Looks up the running console by the current record's id and gives null once it has ended.
    // Call it only after start().
    std::shared_ptr<ScriptedPTYHandle> handle() const { return m_spawner->runningHandle(m_controller->record().id); }
    QString screen() const {
        // Parses bytes still waiting in the engine first, or the text could lag behind what was
        // already fed.
        m_host->view()->engine().processPending();
        return m_host->view()->engine().screenText();
    }
    // Returns as soon as the text appears; the long limit is spent only when it never does.
    bool shows(const QString& text) const {
        return pumpUntil([&] { return screen().contains(text); }, 30s);
    }
    bool reachesState(ConsoleState state, const std::optional<QString>& detail = std::nullopt) const {
        return pumpUntil(
            [&] {
                // Without a detail only the state has to match.
                return m_controller->status().state == state && (!detail || m_controller->status().detail == detail);
            },
            30s);
    }
    bool endsWith(const QByteArray& tail) const {
        return pumpUntil([&] { return m_terminal->bytes().endsWith(tail); }, 30s);
    }
    // Sends real key events to the view, so typing takes the same path through onInput as a
    // user's.
    void type(const QString& text) { QTest::keyClicks(m_host->view(), text); }

    // Members are destroyed in reverse order: the controller goes before the terminal and host it
    // writes to, and the temporary folder goes last. The terminal is built from *m_host, so it
    // must stay below the host.
    QTemporaryDir m_base;
    PracticeSandbox m_sandbox;
    std::shared_ptr<ScriptedPTYSpawner> m_spawner = std::make_shared<ScriptedPTYSpawner>(PracticeTiming{30ms, 80ms});
    std::unique_ptr<TerminalHost> m_host = testsupport::makeHost();
    std::shared_ptr<PracticeTerminal> m_terminal = std::make_shared<PracticeTerminal>(*m_host);
    std::shared_ptr<ConsoleController> m_controller;
    std::vector<ConsoleState> m_states;
};

}  // namespace

TEST_F(PracticeConsoleTest, EveryPracticeConsoleStartsFromTheSandboxAsItsAgent) {
    struct Case {
        const char* name;
        AgentKind agent;
        ConsoleController::StartMode mode;
        std::optional<QString> sessionId;
        QString program;
        const char* title;
        bool resumed;
    };
    const Case cases[] = {
        {"claude", AgentKind::claude, ConsoleController::StartMode::fresh, std::nullopt,
         m_sandbox.binFolder() + "/practice-claude", "A pretend Claude Code console", false},
        {"claude resumed", AgentKind::claude, ConsoleController::StartMode::resume,
         QStringLiteral("0b7e4d2a-5d1c-4a51-9d0e-3c2f1b6a7e90"), m_sandbox.binFolder() + "/practice-claude",
         "A pretend Claude Code console", true},
        {"codex", AgentKind::codex, ConsoleController::StartMode::fresh, std::nullopt,
         m_sandbox.binFolder() + "/practice-codex", "A pretend Codex console", false},
        {"shell", AgentKind::zsh, ConsoleController::StartMode::fresh, std::nullopt, QStringLiteral("/bin/sh"),
         "A pretend terminal", false},
    };
    qsizetype launches = 0;
    for (const Case& c : cases) {
        // The cases share one screen. Without clearing it and moving the cursor home, the title
        // left by the first Claude case would satisfy the wait in the resumed one. It is written
        // straight to the engine, so it isn't recorded as console output.
        m_host->view()->engine().write("\033[2J\033[H");
        start(c.agent, c.mode, c.sessionId);
        ASSERT_TRUE(shows(QLatin1String(c.title))) << c.name << ": " << screen().toStdString();
        EXPECT_EQ(screen().contains("Resumed your last conversation."), c.resumed) << c.name;
        EXPECT_TRUE(m_controller->isRunning()) << c.name;
        EXPECT_EQ(m_controller->pid(), 2147483647) << c.name;
        const QList<LaunchSpec> specs = m_spawner->specs();
        // The spawner keeps its launches across cases, so the list must grow by exactly one for
        // each start, and the last entry is this case's.
        ASSERT_EQ(specs.size(), ++launches) << c.name;
        EXPECT_EQ(specs.last().executable, c.program) << c.name;
        EXPECT_EQ(specs.last().cwd, m_sandbox.projectPath()) << c.name;
        // The sandbox's folder must come first in PATH, so its stubs are found before programs of
        // the same name elsewhere.
        EXPECT_TRUE(specs.last().environment.value("PATH").startsWith(m_sandbox.binFolder())) << c.name;
        m_controller->stop();
    }
}

TEST_F(PracticeConsoleTest, CodexAsksThroughTheTerminalAndTheConsoleStateFollows) {
    start(AgentKind::codex);
    ASSERT_TRUE(shows("A pretend Codex console")) << screen().toStdString();
    const QByteArray banner = m_terminal->bytes();

    type("hello");
    QTest::keyClick(m_host->view(), Qt::Key_Return);
    ASSERT_TRUE(shows("Codex would work on that here.")) << screen().toStdString();
    // The reply text appears before the done report and the prompt, so comparing right after it
    // could see half a stream.
    ASSERT_TRUE(endsWith(kPracticeCodexPrompt));
    EXPECT_EQ(m_terminal->bytes(), banner + "hello\r\n\033]7501;state=working:app=mirvel-practice\033\\" +
                                       "• This is a practice console. Codex would work on that here.\r\n\r\n" +
                                       "\033]7501;state=done:app=mirvel-practice\033\\" + kPracticeCodexPrompt);
    ASSERT_TRUE(reachesState(ConsoleState::ready));
    // From here the expected stream only grows, and each check compares everything since the
    // start, so a stray byte at any earlier step fails too.
    QByteArray expected = m_terminal->bytes();

    ASSERT_TRUE(handle());
    // Raised on the handle, not by typing, so the question arrives while the console is waiting at
    // its prompt.
    handle()->requestApproval();
    ASSERT_TRUE(reachesState(ConsoleState::needsYou, QStringLiteral("Codex wants to edit README.md")));
    expected += kPracticeRequest;
    EXPECT_EQ(m_terminal->bytes(), expected);
    EXPECT_TRUE(shows("1  Allow    2  Deny"));

    // Keys other than an answer change nothing; a denial is idle, then the same question again.
    QTest::keyClick(m_host->view(), Qt::Key_Return);
    QTest::keyClick(m_host->view(), Qt::Key_Up);
    type("2");
    expected += kPracticeDenied + kPracticeRequest;
    // Whole equality also proves that Return and Up left no echo: the answer's "2" must follow the
    // first question directly, and the second question must come without another request.
    ASSERT_TRUE(pumpUntil([&] { return m_terminal->bytes() == expected; }, 30s)) << m_terminal->bytes().toStdString();
    ASSERT_TRUE(reachesState(ConsoleState::needsYou));

    type("1");
    expected += kPracticeApproved;
    ASSERT_TRUE(pumpUntil([&] { return m_terminal->bytes() == expected; }, 30s)) << m_terminal->bytes().toStdString();
    ASSERT_TRUE(reachesState(ConsoleState::ready));
    EXPECT_TRUE(shows("README.md updated."));
    // In order: started; working and ready for "hello"; asked; ready after the denial; asked
    // again; working and ready after the approval. Both idle and done reports count as ready.
    const std::vector<ConsoleState> states{ConsoleState::ready,    ConsoleState::working, ConsoleState::ready,
                                           ConsoleState::needsYou, ConsoleState::ready,   ConsoleState::needsYou,
                                           ConsoleState::working,  ConsoleState::ready};
    EXPECT_EQ(m_states, states);
}

TEST_F(PracticeConsoleTest, APausedConsoleHoldsStillAndEndsOnceWith129) {
    start(AgentKind::claude);
    ASSERT_TRUE(shows("A pretend Claude Code console")) << screen().toStdString();
    // Held separately, because handle() finds nothing once the console has ended.
    const std::shared_ptr<ScriptedPTYHandle> console = handle();
    ASSERT_TRUE(console);
    const QByteArray banner = m_terminal->bytes();

    m_controller->pause();
    EXPECT_TRUE(m_controller->isPaused());
    type("held");
    // Here the wait is meant to run out, so a passing test spends the full 300 ms.
    EXPECT_FALSE(pumpUntil([&] { return m_terminal->bytes() != banner; }, 300ms)) << "nothing echoes while paused";
    console->terminate();
    console->terminate();
    // Two hang-ups and a kill in a row must give one ending, with the code of the first call.
    console->kill9();
    ASSERT_TRUE(reachesState(ConsoleState::exited, QStringLiteral("exited with code 129")));
    EXPECT_EQ(m_terminal->bytes(), banner) << "the held typing found the console ended";
    EXPECT_EQ(std::count(m_states.begin(), m_states.end(), ConsoleState::exited), 1);
    EXPECT_FALSE(m_controller->isRunning());
    EXPECT_EQ(handle(), nullptr);

    // Retiring a paused console, as stopping a card does: continue, then the hang-up.
    start(AgentKind::claude);
    // The restarted console has a new id, so this can only find the second handle.
    ASSERT_TRUE(pumpUntil([&] { return handle() != nullptr; }));
    const std::shared_ptr<ScriptedPTYHandle> second = handle();
    m_controller->pause();
    m_controller->stop();
    // Checked without waiting for events: stop() must have ended the paused console by the time it
    // returns.
    EXPECT_FALSE(second->isRunning());
    EXPECT_EQ(handle(), nullptr);
}
