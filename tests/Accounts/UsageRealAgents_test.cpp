// The real Claude Code in a console against the fake model service: its status line runs the real hook
// helper, which reaches the relay, and the usage bookkeeper files it, so Main appears in the book and
// "usage.json" is written. The user's own status-line command keeps a copy of what Claude Code sent, so the
// test can say what it reports for a key that is no subscription sign-in.

#include "CobaltineKit/Accounts/UsageBookFile.h"
#include "CobaltineKit/Accounts/UsageBookkeeper.h"
#include "CobaltineKit/Console/ConsoleController.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Relay/HookStartup.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include "support/Files.h"
#include "support/RealAgentTest.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::pumpUntil;

namespace {

// The console's terminal: a real engine, which answers the agent's queries.
class EngineOutput : public ConsoleOutput {
public:
    explicit EngineOutput(std::shared_ptr<TerminalOutputSink> sink) : m_sink(std::move(sink)) {}
    void feed(QByteArrayView bytes) override { m_sink->send(bytes.toByteArray()); }
    Feed threadSafeFeed() override {
        return [sink = m_sink](QByteArrayView bytes) { sink->send(bytes.toByteArray()); };
    }
    void printNotice(const QString& text) override { m_sink->send("\r\n" + text.toUtf8() + "\r\n"); }

private:
    const std::shared_ptr<TerminalOutputSink> m_sink;
};

}  // namespace

class UsageRealAgents : public testsupport::RealAgentTest {};

TEST_F(UsageRealAgents, ClaudeCodesStatusLineReachesTheUsageBook) {
    testsupport::FakeModelService& fake = m_fake;
    const testsupport::AgentSandbox& sandbox = *m_sandbox;
    // Rate-limit headers as the vendor sends them to subscription sign-ins.
    const QByteArray reset = QByteArray::number(QDateTime::currentSecsSinceEpoch() + 7200);
    fake.setModelCallHeaders({{"anthropic-ratelimit-unified-status", "allowed"},
                              {"anthropic-ratelimit-unified-reset", reset},
                              {"anthropic-ratelimit-unified-representative-claim", "five_hour"},
                              {"anthropic-ratelimit-unified-5h-status", "allowed"},
                              {"anthropic-ratelimit-unified-5h-utilization", "0.42"},
                              {"anthropic-ratelimit-unified-5h-reset", reset},
                              {"anthropic-ratelimit-unified-7d-status", "allowed"},
                              {"anthropic-ratelimit-unified-7d-utilization", "0.07"},
                              {"anthropic-ratelimit-unified-7d-reset", reset}});

    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = AgentKind::claude;
    record.name = QStringLiteral("Usage");
    record.cwd = sandbox.projectDir();
    record.createdAt = QDateTime::currentDateTimeUtc();
    WorkspaceStore store(sandbox.root() + "/data");
    UsageBookkeeper keeper(nullptr, [&](const QUuid& id) { return id == record.id ? &record : nullptr; });
    keeper.loadUsage(store.root());
    int lines = 0;
    QObject::connect(&keeper, &UsageBookkeeper::usageChanged, [&] { ++lines; });

    HookStartup::StartResult started = HookStartup::start(
        store, QStringLiteral(MIRVEL_TQ_HOOK), std::nullopt, [](const HookMessage&) {}, keeper.statusHandler());
    ASSERT_EQ(started.outcome.kind, HookStartup::Outcome::Kind::running);
    const std::unique_ptr<HookRelayServer> relay = std::move(started.outcome.server);

    // The user's own status-line command keeps the last object Claude Code sent.
    const QString seen = sandbox.root() + "/status-line.json";
    ConsoleEnvironment environment;
    environment.socketPath = store.socketURL();
    environment.claudeSettingsPath = store.claudeSettingsURL();
    environment.baseEnvironment = sandbox.baseEnvironment();
    environment.searchPath = environment.baseEnvironment.value("PATH");
    environment.claudeSessionsDir = sandbox.claudeConfigDir() + "/sessions";
    environment.claudeProjectsDir = sandbox.claudeConfigDir() + "/projects";
    environment.claudeBinary = m_programs.claude;
    environment.allowsAutoApprove = ConsoleEnvironment::neverAutoApprove;
    environment.claudeCredential = ConsoleEnvironment::credentialAlwaysRemoved;
    environment.ownerStatusLine = [&](const QString&) {
        return std::optional<OwnerStatusLine>(OwnerStatusLine{"cat > '" + seen + "'", {}, {}, {}});
    };

    TerminalEngine engine(ConsoleController::initialSize.rows, ConsoleController::initialSize.cols, 500);
    auto retiring = std::make_shared<ConsoleController::RetiringSet>();
    ConsoleController console(record, environment, std::make_shared<RealPTYSpawner>(),
                              std::make_shared<EngineOutput>(engine.outputSink()), std::make_shared<RolloutMatcher>(),
                              retiring);
    QObject::connect(&engine, &TerminalEngine::reply, &engine,
                     [&](const QByteArray& reply) { console.sendReply(reply); });
    QObject::connect(&engine, &TerminalEngine::bracketedPasteChanged, &engine,
                     [&](bool on) { console.setBracketedPaste(on); });
    auto finish = [&] {
        console.stop();
        relay->stop();
        retiring->killAll(std::chrono::duration<double>(1.5));
    };
    console.start(ConsoleController::StartMode::fresh);
    ASSERT_TRUE(console.isRunning());

    // The first status line comes with the prompt, before any model call.
    const bool filed = pumpUntil([&] { return keeper.usage().find(std::nullopt) != nullptr; }, 60s);
    EXPECT_TRUE(filed) << "no status line reached the book";
    EXPECT_EQ(keeper.usage().order, (std::vector<UsageBook::AccountKey>{std::nullopt}));
    EXPECT_EQ(UsageBookFile::load(store.root()), keeper.usage()) << "usage.json holds the book";

    // One turn, so the answer's headers are seen; then the status lines that follow it.
    const bool prompted = filed && pumpUntil(
                                       [&] {
                                           engine.processPending();
                                           return engine.screenText().contains(QString::fromUtf8("\u276F"));
                                       },
                                       30s);
    const bool answered = prompted && console.sendPrompt(QStringLiteral("Say hello."), true) &&
                          pumpUntil([&] { return !fake.modelRequests().isEmpty(); }, 30s);
    const int linesAtAnswer = lines;
    const bool drawn =
        answered && pumpUntil(
                        [&] {
                            engine.processPending();
                            return engine.screenText().contains(testsupport::FakeModelService::kDefaultReply);
                        },
                        30s);
    const bool after = drawn && pumpUntil([&] { return lines > linesAtAnswer; }, 30s);
    std::printf("status lines: %d before the answer, %d in all\n", linesAtAnswer, lines);
    finish();
    EXPECT_TRUE(answered) << "the turn never reached the fake service";
    EXPECT_TRUE(drawn) << "the answer was never drawn";
    EXPECT_TRUE(after) << "no status line followed the answer";

    const QJsonObject sent = QJsonDocument::fromJson(testsupport::readBytes(seen)).object();
    ASSERT_FALSE(sent.isEmpty()) << "the user's own command saw Claude Code's status-line object";
    // What the program reports about rate limits for a key that is no subscription sign-in.
    std::printf("status line keys: %s\nrate_limits: %s\n", qPrintable(sent.keys().join(", ")),
                sent.contains("rate_limits")
                    ? QJsonDocument(sent.value("rate_limits").toObject()).toJson(QJsonDocument::Compact).constData()
                    : "(absent)");
    EXPECT_EQ(keeper.usage().find(std::nullopt)->hasAnyWindow(), UsageSnapshot::parse(sent).hasAnyWindow());
    EXPECT_EQ(UsageBookFile::load(store.root()), keeper.usage());
}
