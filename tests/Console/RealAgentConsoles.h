#pragma once

// The fixture of the console tests that run the real Claude Code and Codex programs against the fake model
// service: the kit's console controller in a real pseudo-terminal with a real terminal host wired as the
// application mounts a console (typing, replies, program-status reports and notifications), the relay and the
// generated hook settings (naming the real tq-hook) as the application starts them, and Codex's session log
// read through the log tail and the rollout matcher. Each test file that includes it is a program of its own.
#include "CobaltineKit/Agents/ClaudeLiveSessions.h"
#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Relay/HookStartup.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/Agents/TranscriptLocator.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/Files.h"
#include "support/RealAgentTest.h"
#include "support/Wait.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::AgentSandbox;
using testsupport::FakeModelService;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

// Terminal output reduced to its text: escape sequences dropped, cursor moves turned into spaces
// (the agents draw spaces by moving the cursor), so words can be found with `containsWords`.
QString plainText(const QByteArray& raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c != '\x1b') {
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\n')
                out += c;
            else if (c == '\r' || c == '\t')
                out += ' ';
            continue;
        }
        if (i + 1 >= raw.size()) break;
        const char kind = raw[i + 1];
        if (kind == '[') {
            qsizetype j = i + 2;
            while (j < raw.size() &&
                   (static_cast<unsigned char>(raw[j]) < 0x40 || static_cast<unsigned char>(raw[j]) > 0x7e))
                ++j;
            if (j < raw.size() && QByteArray("CHfdGBE").contains(raw[j])) out += ' ';
            i = j;
        } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
            qsizetype j = i + 2;
            while (j < raw.size() && raw[j] != '\x07' &&
                   !(raw[j] == '\x1b' && j + 1 < raw.size() && raw[j + 1] == '\\'))
                ++j;
            i = (j < raw.size() && raw[j] == '\x1b') ? j + 1 : j;
        } else if (kind == '(' || kind == ')') {
            i += 2;
        } else {
            i += 1;
        }
    }
    return QString::fromUtf8(out);
}

QString withoutSpace(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace()) out += c;
    }
    return out;
}

bool containsWords(const QString& haystack, const QString& needle) {
    return withoutSpace(haystack).contains(withoutSpace(needle));
}

// The console's terminal: every byte goes to a real terminal host (whose engine answers the agents' queries)
// and is also kept whole, so that a test can look at what was drawn since a given moment.
class RecordingTerminal : public ConsoleOutput, public std::enable_shared_from_this<RecordingTerminal> {
public:
    RecordingTerminal(std::shared_ptr<TerminalOutputSink> sink, TerminalHost& host)
        : m_sink(std::move(sink)), m_host(host) {}

    Feed threadSafeFeed() override {
        return [self = shared_from_this()](QByteArrayView bytes) { self->feed(bytes); };
    }
    // The host takes back-pressure as in the application.
    void followChild(const std::shared_ptr<PTYHandle>& child) override { m_host.followChild(child); }

    // Runs on the pseudo-terminal's read thread.
    void feed(QByteArrayView bytes) override {
        std::lock_guard guard(m_lock);
        m_bytes.append(bytes);
        m_lastFeed.start();
        m_sink->send(bytes.toByteArray());
    }
    // Shown in the terminal's stream too, so a test can tell what came after it.
    void printNotice(const QString& text) override {
        std::lock_guard guard(m_lock);
        m_notices << text;
        const QByteArray line = "\r\n" + text.toUtf8() + "\r\n";
        m_bytes += line;
        m_sink->send(line);
    }
    QByteArray bytes() const {
        std::lock_guard guard(m_lock);
        return m_bytes;
    }
    QStringList notices() const {
        std::lock_guard guard(m_lock);
        return m_notices;
    }
    // How long nothing was drawn.
    qint64 quietFor() const {
        std::lock_guard guard(m_lock);
        return m_lastFeed.isValid() ? m_lastFeed.elapsed() : 0;
    }

private:
    const std::shared_ptr<TerminalOutputSink> m_sink;
    TerminalHost& m_host;  // main thread only
    mutable std::mutex m_lock;
    QByteArray m_bytes;
    QStringList m_notices;
    QElapsedTimer m_lastFeed;
};

// What each agent draws in front of its input line.
const QString kClaudePrompt = QString::fromUtf8("\u276F");
const QString kCodexPrompt = QString::fromUtf8("\u203A");

QStringList filesUnder(const QString& dir, const QString& pattern) {
    QStringList out;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next();
    return out;
}

using States = std::vector<ConsoleState>;
const States kOneTurn{ConsoleState::ready, ConsoleState::working, ConsoleState::ready};

// One console under test: its controller, its terminal, the states it went through, the program-status
// reports and OSC 9 notifications its terminal reported, what the user typed and the turns that finished.
struct Console {
    std::unique_ptr<TerminalHost> host =
        std::make_unique<TerminalHost>(TerminalHost::defaultFont(12), 2000, TerminalCursorStyle::blinkingBlock);
    std::shared_ptr<RecordingTerminal> terminal =
        std::make_shared<RecordingTerminal>(host->view()->outputSink(), *host);
    std::unique_ptr<ConsoleController> controller;
    States states;
    QByteArrayList notifications;
    QList<ProgramStatusUpdate> reports;
    qsizetype typedBytes = 0;
    int finishedTurns = 0;

    ConsoleController* operator->() const { return controller.get(); }
    TerminalEngine& engine() const { return host->view()->engine(); }
    QString screenSince(qsizetype from) const { return plainText(terminal->bytes().mid(from)); }
    QString screen() const {
        engine().processPending();
        return engine().screenText();
    }
};

class RealAgents : public testsupport::RealAgentTest {
protected:
    void SetUp() override {
        RealAgentTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;

        // The application's own start-up: the relay on the data folder's socket, then the generated
        // settings naming the real tq-hook. Relay callbacks run on its delivery queue; they reach the
        // console on the main thread, as in the application.
        m_store = std::make_unique<WorkspaceStore>(m_sandbox->root() + "/data");
        HookStartup::StartResult started = HookStartup::start(
            *m_store, QStringLiteral(MIRVEL_TQ_HOOK), std::nullopt,
            [this](const HookMessage& message) {
                QMetaObject::invokeMethod(
                    &m_context, [this, message] { route(message); }, Qt::QueuedConnection);
            },
            [](const StatusLineMessage&) {});
        ASSERT_EQ(started.outcome.kind, HookStartup::Outcome::Kind::running)
            << (started.outcome.failure ? started.outcome.failure->description.toStdString() : "");
        ASSERT_FALSE(started.settingsError) << started.settingsError->toStdString();
        m_relay = std::move(started.outcome.server);

        m_environment.socketPath = m_store->socketURL();
        m_environment.claudeSettingsPath = m_store->claudeSettingsURL();
        m_environment.baseEnvironment = m_sandbox->baseEnvironment();
        m_environment.searchPath = m_environment.baseEnvironment.value("PATH");
        m_environment.codexSessionsRoot = m_sandbox->codexHome() + "/sessions";
        m_environment.claudeSessionsDir = m_sandbox->claudeConfigDir() + "/sessions";
        m_environment.claudeProjectsDir = m_sandbox->claudeConfigDir() + "/projects";
        m_environment.claudeBinary = m_programs.claude;
        m_environment.codexBinary = m_programs.codex;
        m_environment.allowsAutoApprove = ConsoleEnvironment::neverAutoApprove;
        m_environment.claudeCredential = ConsoleEnvironment::credentialAlwaysRemoved;
        m_environment.ownerStatusLine = ConsoleEnvironment::noOwnerStatusLine;
    }

    void TearDown() override {
        for (const std::unique_ptr<Console>& console : m_consoles) console->controller->stop();
        if (m_relay) m_relay->stop();
        m_retiring->killAll(std::chrono::duration<double>(1.5));
        // What the agents asked of the service, for whoever reads the test's output.
        for (const testsupport::RecordedRequest& r : m_fake.requests()) {
            std::printf("request: %s %s%s%s (%lld bytes)\n", r.method.constData(), qPrintable(r.path),
                        r.query.isEmpty() ? "" : "?", qPrintable(r.query), static_cast<long long>(r.body.size()));
        }
    }

    void route(const HookMessage& message) {
        m_hooks.push_back(message);
        for (const std::unique_ptr<Console>& console : m_consoles) {
            if (console->controller->record().id == message.consoleId) console->controller->receiveHook(message.event);
        }
    }

    // The last hook of that name that ran in the console.
    std::optional<HookEvent> lastHook(const Console& console, const QString& name) const {
        for (auto it = m_hooks.rbegin(); it != m_hooks.rend(); ++it) {
            if (it->event.name == name && it->consoleId == console->record().id) return it->event;
        }
        return std::nullopt;
    }

    Console& open(AgentKind agent) {
        ConsoleRecord record;
        record.id = QUuid::createUuid();
        record.agent = agent;
        record.name = QStringLiteral("Proof");
        record.cwd = m_sandbox->projectDir();
        record.createdAt = QDateTime::currentDateTimeUtc();
        Console& console = *m_consoles.emplace_back(std::make_unique<Console>());
        console.controller =
            std::make_unique<ConsoleController>(std::move(record), m_environment, std::make_shared<RealPTYSpawner>(),
                                                console.terminal, m_matcher, m_retiring);
        console->onChange = [&console](ConsoleController& controller) {
            if (console.states.empty() || console.states.back() != controller.status().state)
                console.states.push_back(controller.status().state);
        };
        console->onFinished = [&console](ConsoleController&, ConsoleState) { ++console.finishedTurns; };
        // The terminal as the application mounts it.
        TerminalHost& host = *console.host;
        host.onInput = [&console](const QByteArray& bytes) {
            console.typedBytes += bytes.size();
            console->userInput(bytes);
        };
        host.onReply = [&console](const QByteArray& bytes) { console->sendReply(bytes); };
        host.onResize = [&console](PTYSize size) { console->resize(size); };
        host.onProgramStatus = [&console](const ProgramStatusUpdate& update) {
            console.reports << update;
            console->handle(StatusEvent::programStatus(update));
        };
        host.onNotification = [&console](const TerminalNotification& notification) {
            console->handle(StatusEvent::notification(notification));
        };
        host.onBracketedPaste = [&console](bool on) { console->setBracketedPaste(on); };
        QObject::connect(&console.engine(), &TerminalEngine::oscSequence, host.view(),
                         [&console](int code, const QByteArray& payload) {
                             if (code == 9) console.notifications << payload;
                         });
        // The grid the console starts with.
        TerminalView* view = host.view();
        view->show();
        view->resize(ConsoleController::initialSize.cols * view->painter().cellWidth(),
                     ConsoleController::initialSize.rows * view->painter().cellHeight());
        return console;
    }

    // Starts the console and waits until the agent's prompt is up.
    void startAtPrompt(Console& console, ConsoleController::StartMode mode, const QString& marker, const char* timing) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype from = console.terminal->bytes().size();
        console.states.clear();
        console->start(mode);
        ASSERT_TRUE(console->isRunning()) << console->status().detail.value_or("").toStdString();
        ASSERT_NO_FATAL_FAILURE(waitForPrompt(console, from, marker));
        report(timing, timer);
    }

    // Waits until the agent drew its prompt (`marker`) after `from` and then stayed quiet for a moment,
    // so that what is typed next is not lost while it finishes drawing.
    void waitForPrompt(const Console& console, qsizetype from, const QString& marker) {
        ASSERT_TRUE(pumpUntil(
            [&] { return console.terminal->quietFor() > 700 && console.screenSince(from).contains(marker); }, 120s))
            << console.screenSince(from).right(2000).toStdString();
    }

    // Sends a prompt as the application does and waits until the reply shows in what the agent drew.
    void turn(Console& console, const QString& prompt, const QString& reply, const char* timing) {
        QElapsedTimer timer;
        timer.start();
        const qsizetype from = console.terminal->bytes().size();
        ASSERT_TRUE(console->sendPrompt(prompt, true));
        ASSERT_TRUE(pumpUntil([&] { return containsWords(console.screenSince(from), reply); }, 120s))
            << console.screenSince(from).right(2000).toStdString();
        report(timing, timer);
    }

    // The terminal engine shows the agent's full-screen interface: `texts` are on the screen, and no
    // escape sequence or undecodable byte was left over as text.
    void expectScreenShows(const Console& console, const QStringList& texts) {
        const QString screen = console.screen();
        for (const QString& text : texts)
            EXPECT_TRUE(screen.contains(text)) << text.toStdString() << " not in\n" << screen.toStdString();
        EXPECT_FALSE(screen.contains(QChar(0x1b)) || screen.contains(QChar::ReplacementCharacter))
            << screen.toStdString();
    }

    // Started and drew its prompt without a key from the user: the terminal's answers to the agent's queries
    // reached it, but none of them counts as typing.
    void expectNothingTyped(const Console& console) {
        EXPECT_EQ(console.typedBytes, 0);
        EXPECT_FALSE(console->enterTracker().last());
        EXPECT_FALSE(console->hasUnsentDraft());
    }

    // The turn went to working and back to ready through the agent's own program-status reports, finished
    // once, and left no subagent's record behind.
    void expectTurnReportedByTheAgent(const Console& console, qsizetype reportsBefore) {
        EXPECT_TRUE(pumpUntil([&] { return console->status().state == ConsoleState::ready; }, 60s));
        EXPECT_TRUE(console->status().sawProgramStatus);
        QStringList reported;
        for (const ProgramStatusUpdate& update : console.reports.mid(reportsBefore)) reported << update.state;
        const qsizetype working = reported.indexOf(QStringLiteral("working"));
        EXPECT_GE(working, 0) << reported.join(',').toStdString();
        EXPECT_TRUE(reported.indexOf(QStringLiteral("idle"), working) > working ||
                    reported.indexOf(QStringLiteral("done"), working) > working)
            << reported.join(',').toStdString();
        EXPECT_EQ(console.states, kOneTurn);
        EXPECT_EQ(console.finishedTurns, 1);
        for (const ProgramStatusRecord& record : console.engine().programStatuses())
            EXPECT_TRUE(record.id.isEmpty()) << record.id.toStdString() << " outlived its report";
    }

    // Stops the console and waits until its process has handled the hang-up and gone.
    void stopAndWait(Console& console) {
        console->stop();
        EXPECT_FALSE(console->isRunning());
        EXPECT_TRUE(pumpUntil(
            [&] {
                m_retiring->prune();
                return m_retiring->count() == 0;
            },
            60s));
    }

    void report(const char* what, const QElapsedTimer& timer) {
        RecordProperty(what, static_cast<int>(timer.elapsed()));
        std::printf("%s: %.1f s\n", what, timer.elapsed() / 1000.0);
    }

    QObject m_context;  // queued work for this test; dropped with it
    std::unique_ptr<WorkspaceStore> m_store;
    ConsoleEnvironment m_environment;
    std::shared_ptr<RolloutMatcher> m_matcher = std::make_shared<RolloutMatcher>();
    std::shared_ptr<ConsoleController::RetiringSet> m_retiring = std::make_shared<ConsoleController::RetiringSet>();
    std::unique_ptr<HookRelayServer> m_relay;
    std::vector<std::unique_ptr<Console>> m_consoles;
    std::vector<HookMessage> m_hooks;
};

}  // namespace
