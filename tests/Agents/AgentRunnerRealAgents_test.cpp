// Headless runs of the real Claude Code and Codex programs against the fake model service: the
// runner's own argument lists, environment and answer reading, with nothing of the programs faked.
#include "CobaltineKit/Agents/AgentRunner.h"

#include "support/RealAgentTest.h"
#include "support/Wait.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::AgentSandbox;
using testsupport::FakeModelService;

namespace {

const QString kSchema = QStringLiteral(
    R"({"type":"object","properties":{"brief":{"type":"string"}},"required":["brief"],"additionalProperties":false})");

class RealAgentRuns : public testsupport::RealAgentTest {
protected:
    AgentRunRequest request(BrainAgent agent) const {
        AgentRunRequest q;
        q.agent = agent;
        q.systemPrompt = QStringLiteral("You write handoff briefs. Answer with JSON only.");
        q.prompt = QStringLiteral("Summarise the work of Zarnel.");
        q.schema = kSchema;
        q.cwd = m_sandbox->projectDir();
        q.timeout = 120s;
        return q;
    }
    AgentRunResult runServed(const AgentRunner& r, const AgentRunRequest& q) {
        return served<AgentRunResult>([&] { return r.run(q); });
    }
};

TEST_F(RealAgentRuns, ClaudeAnswersThroughStructuredOutputReachedByTheBaseEnvironment) {
    // Settings without the sandbox's own address and key: only the runner's environment leads to the fake.
    const QJsonObject settings{{"env", QJsonObject{{"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                                                   {"DISABLE_TELEMETRY", "1"},
                                                   {"DISABLE_ERROR_REPORTING", "1"},
                                                   {"DISABLE_AUTOUPDATER", "1"}}}};
    ASSERT_FALSE(m_sandbox->writeFile("home/.claude/settings.json", QJsonDocument(settings).toJson()).isEmpty());
    Environment base = m_sandbox->baseEnvironment();
    base.insert("ANTHROPIC_BASE_URL", m_fake.baseUrl());
    base.insert("ANTHROPIC_AUTH_TOKEN", "mirvel-dummy-token");
    base.insert("ANTHROPIC_API_KEY", "sk-ant-must-not-reach-the-child");  // dropped by design
    m_fake.enqueueReply(R"({"brief":"Goal: ship / test"})");

    const AgentRunResult result = runServed(runner(base), request(BrainAgent::claude));
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString() << " / " << result.error().text().toStdString();
    EXPECT_EQ(result.answer(), R"({"brief":"Goal: ship / test"})");

    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_FALSE(calls.isEmpty());
    const testsupport::RecordedRequest& call = calls.first();
    EXPECT_TRUE(call.json.value("model").toString().contains("haiku"))
        << call.json.value("model").toString().toStdString();
    EXPECT_EQ(call.header("authorization"), "Bearer mirvel-dummy-token");
    EXPECT_TRUE(call.header("x-api-key").isEmpty());
    EXPECT_TRUE(call.bodyContains("Summarise the work of Zarnel."));
    EXPECT_TRUE(call.bodyContains("You write handoff briefs."));
    EXPECT_TRUE(testsupport::asksForToolCall(call, "StructuredOutput"));
    EXPECT_TRUE(QDir(m_sandbox->projectDir()).isEmpty());  // nothing written where it ran
}

TEST_F(RealAgentRuns, ClaudeWithoutCredentialsIsNotLoggedIn) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const Environment base{{"PATH", m_sandbox->baseEnvironment().value("PATH")},
                           {"HOME", home.path()},
                           {"CLAUDE_CONFIG_DIR", home.path() + "/.claude"},
                           {"LANG", "C.UTF-8"}};
    const AgentRunResult result = runServed(runner(base), request(BrainAgent::claude));
    EXPECT_EQ(result, AgentRunResult(AgentRunError::notLoggedIn(BrainAgent::claude)))
        << (result.ok() ? result.answer().toStdString() : result.error().text().toStdString());
    EXPECT_TRUE(m_fake.modelRequests().isEmpty());
}

TEST_F(RealAgentRuns, CodexWritesItsAnswerFileThroughTheSandboxProvider) {
    m_fake.enqueueReply(R"({"brief": "Done / next"})");
    const AgentRunResult result = runServed(runner(m_sandbox->baseEnvironment()), request(BrainAgent::codex));
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    EXPECT_EQ(result.answer(), R"({"brief": "Done / next"})");
    const QList<testsupport::RecordedRequest> calls = m_fake.modelRequests();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first().path, "/v1/responses");
    EXPECT_TRUE(calls.first().bodyContains("Summarise the work of Zarnel."));
    EXPECT_TRUE(calls.first().bodyContains("You write handoff briefs."));
    EXPECT_TRUE(calls.first().bodyContains("additionalProperties"));  // the schema file was read
}

TEST_F(RealAgentRuns, CodexWithoutItsSignInIsNotLoggedIn) {
    QTemporaryDir codexHome;  // no auth file, no provider of ours: the default sign-in is asked for
    ASSERT_TRUE(codexHome.isValid());
    Environment base = m_sandbox->baseEnvironment();
    base.insert("CODEX_HOME", codexHome.path());
    base.remove(AgentSandbox::kCodexKeyVariable);
    const AgentRunResult result = runServed(runner(base), request(BrainAgent::codex));
    EXPECT_EQ(result, AgentRunResult(AgentRunError::notLoggedIn(BrainAgent::codex)))
        << (result.ok() ? result.answer().toStdString() : result.error().text().toStdString());
    EXPECT_TRUE(m_fake.modelRequests().isEmpty());
}

}  // namespace
