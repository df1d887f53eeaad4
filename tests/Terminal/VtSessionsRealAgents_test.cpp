// The real Claude Code and Codex programs drawing their start screen and one turn, against the fake
// model service, into a 120 x 40 pseudo-terminal whose engine answers their queries: the engine shows
// their prompt and answer. With MIRVEL_RECORD_SESSIONS set to a folder, what they drew is kept there in
// the pieces it came in (tests/fixtures/vt-sessions holds the copies the differential test replays).
#include "CobaltineKit/Console/PromptSender.h"
#include "CobaltineKit/Pty/PTYProcess.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"

#include "support/PtyRecording.h"
#include "support/RealAgentTest.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::AgentSandbox;
using testsupport::FakeModelService;

namespace {

constexpr int kRows = 40;
constexpr int kCols = 120;

// One agent in a pseudo-terminal: its reads are kept, and fed to an engine on this thread whose
// replies go back to the agent.
class RecordedAgent {
public:
    RecordedAgent(const QString& program, const AgentSandbox& sandbox) : m_engine(kRows, kCols, 1000) {
        LaunchSpec spec;
        spec.executable = program;
        spec.environment = sandbox.baseEnvironment();
        spec.cwd = sandbox.projectDir();
        m_quiet.start();
        m_child = PTYProcess::spawn(
            spec, PTYSize{kCols, kRows},
            [this](QByteArrayView chunk) {
                const std::lock_guard guard(m_lock);
                m_pending.emplace_back(chunk.data(), chunk.size());
            },
            [this](int) { m_exited = true; });
        QObject::connect(&m_engine, &TerminalEngine::reply, [this](const QByteArray& bytes) {
            if (m_child) m_child->write(bytes);
        });
    }
    ~RecordedAgent() {
        if (m_child && !m_exited) m_child->kill9();
        testsupport::pollUntil([this] { return m_exited.load(); });
    }

    bool started() const { return m_child != nullptr; }
    void type(const QByteArray& bytes) { m_child->write(bytes); }

    // Feeds what arrived to the engine; true once the screen holds `text` and nothing came for `quietMs`.
    bool shows(const QString& text, int quietMs) {
        std::vector<QByteArray> arrived;
        {
            const std::lock_guard guard(m_lock);
            arrived.swap(m_pending);
        }
        for (const QByteArray& chunk : arrived) {
            m_chunks.push_back(chunk);
            m_engine.write(chunk);
            m_quiet.restart();
        }
        m_engine.processPending();
        return m_quiet.elapsed() >= quietMs && m_engine.screenText().contains(text);
    }
    bool waitFor(const QString& text, int quietMs = 700) {
        return testsupport::pumpUntil([&] { return shows(text, quietMs); }, 120s);
    }

    QString screen() const { return m_engine.screenText(); }
    const std::vector<QByteArray>& chunks() const { return m_chunks; }

private:
    TerminalEngine m_engine;
    std::shared_ptr<PTYProcess> m_child;
    std::mutex m_lock;
    std::vector<QByteArray> m_pending;
    std::vector<QByteArray> m_chunks;
    std::atomic<bool> m_exited{false};
    QElapsedTimer m_quiet;
};

struct Case {
    const char* name;
    bool claude;
    QString prompt;   // what each agent draws in front of its input line
    QString fixture;  // the recording's name under tests/fixtures/vt-sessions
};

class VtSessionsOfRealAgents : public testsupport::RealAgentTest {
protected:
    void drawStartAndTurn(const Case& c) {
        const QString answer = QStringLiteral("Quartz lanterns hum over the bay.");
        const QString question = QStringLiteral("Describe the harbour");
        // Claude Code asks the model more than once (the turn's title among them): every call gets the answer.
        m_fake.setResponder([answer](const testsupport::RecordedRequest&) { return answer; });
        RecordedAgent agent(c.claude ? m_programs.claude : m_programs.codex, *m_sandbox);
        ASSERT_TRUE(agent.started()) << c.name;
        ASSERT_TRUE(agent.waitFor(c.prompt)) << c.name << "\n" << agent.screen().toStdString();
        agent.type(PromptSender::pasteBytes(question));
        ASSERT_TRUE(agent.waitFor(question, 300)) << c.name << "\n" << agent.screen().toStdString();
        agent.type("\r");
        ASSERT_TRUE(agent.waitFor(answer, 1500)) << c.name << "\n" << agent.screen().toStdString();
        EXPECT_TRUE(agent.screen().contains(c.prompt + " " + question) ||
                    agent.screen().contains(c.prompt + QChar(0xA0) + question))
            << c.name << "\n"
            << agent.screen().toStdString();
        EXPECT_FALSE(agent.screen().contains(QChar(0x1b)) || agent.screen().contains(QChar::ReplacementCharacter))
            << c.name << "\n"
            << agent.screen().toStdString();
        if (const QString folder = testsupport::recordingFolder(); !folder.isEmpty())
            testsupport::saveRecording(folder + "/" + c.fixture, agent.chunks());
    }
};

TEST_F(VtSessionsOfRealAgents, ClaudeCodeDrawsItsStartScreenAndATurn) {
    drawStartAndTurn({"claude", true, QString::fromUtf8("\u276F"), "claude-start-and-turn"});
}

TEST_F(VtSessionsOfRealAgents, CodexDrawsItsStartScreenAndATurn) {
    drawStartAndTurn({"codex", false, QString::fromUtf8("\u203A"), "codex-start-and-turn"});
}

}  // namespace
