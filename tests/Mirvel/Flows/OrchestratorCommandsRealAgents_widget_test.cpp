// A board command worked out by the real Claude Code or Codex, headless, against the fake model service, in
// the whole application: "Thinking…" while it runs, the assistant's action in the log and on the board, and
// no run folder left behind. Consoles the command starts run the fake agents of the search path.

#include "support/AgentCommandFixture.h"

#include "Mirvel/AppModel/BrainAgentPreference.h"
#include "Mirvel/Orchestrator/OrchestratorCardBody.h"
#include "Mirvel/Orchestrator/OrchestratorCardView.h"

#include "support/RealAgentTest.h"

using namespace agentcommands;

namespace {

class OrchestratorCommandsRealAgents : public AgentCommandTest {
protected:
    testsupport::AgentPrograms programs;
    testsupport::FakeModelService service;
    std::unique_ptr<testsupport::AgentSandbox> sandbox;

    void SetUp() override {
        testsupport::setUpRealAgents(programs, service, sandbox);
        if (IsSkipped() || HasFatalFailure()) return;
        // The application lives in the sandbox's home, with the fake agents first on its login shell's path.
        home = sandbox->home();
        project = sandbox->projectDir();
        AgentCommandTest::SetUp();
        const QMap<QString, QString> base = sandbox->baseEnvironment();
        for (auto it = base.cbegin(); it != base.cend(); ++it)
            if (it.key() != "PATH") extraEnvironment.insert(it.key(), it.value());
    }

    // Runs "get me two more helpers" through the real `agent`, answered with a spawn of two `spawned`.
    void runThrough(BrainAgent agent, const char* spawned, const QString& summary) {
        extraEnvironment.insert(agent == BrainAgent::claude ? "TQ_CLAUDE_BIN" : "TQ_CODEX_BIN",
                                agent == BrainAgent::claude ? programs.claude : programs.codex);
        defaults->set(brainAgentKey, rawValue(agent));
        ASSERT_NO_FATAL_FAILURE(launch());
        const QUuid id = orchestratorLinking({});
        service.enqueueReply(QStringLiteral(R"({"kind":"actions","actions":[{"type":"spawn","agent":"%1","count":2,)"
                                             R"("team":null,"name":null,"role":null,"targets":null,"text":null,)"
                                             R"("from":null,"to":null}]})")
                                  .arg(QLatin1String(spawned)));
        model().submitOrchestratorInput(id, "/get me two more helpers");
        auto* view = dynamic_cast<OrchestratorCardView*>(model().fleet().orchestratorCards().value(id).get());
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(model().fleet().thinking().contains(id));
        EXPECT_TRUE(pumpUntil([&] { return view->body()->thinkingRow()->isVisible(); }));
        ASSERT_TRUE(pumpUntil([&] { return model().orchestratorCommands().runsOut() == 0; }, 150s));
        EXPECT_EQ(log(id), (QStringList{"you: /get me two more helpers", "ai: " + summary}));
        const AgentKind kind = QLatin1String(spawned) == QLatin1String("codex") ? AgentKind::codex : AgentKind::claude;
        EXPECT_EQ(consolesOf(kind).size(), 2);
        EXPECT_FALSE(service.modelRequests().isEmpty());
        EXPECT_EQ(leftoverRunFolders(), QStringList());
    }
};

TEST_F(OrchestratorCommandsRealAgents, ClaudeWorksOutASpawn) {
    runThrough(BrainAgent::claude, "codex", "Spawn 2 Codex");
}

TEST_F(OrchestratorCommandsRealAgents, CodexWorksOutASpawn) {
    // The consoles started are Claude Code ones, so that no real Codex console runs.
    runThrough(BrainAgent::codex, "claude", "Spawn 2 Claude Code");
}

}  // namespace

namespace {

TEST_F(OrchestratorCommandsRealAgents, ClaudeWithoutCredentialsRunsNothing) {
    // A Claude Code folder of its own that holds no key.
    const QString empty = dir.filePath("no-credentials");
    ASSERT_TRUE(QDir().mkpath(empty));
    extraEnvironment.insert("CLAUDE_CONFIG_DIR", empty);
    extraEnvironment.insert("TQ_CLAUDE_BIN", programs.claude);
    defaults->set(brainAgentKey, QStringLiteral("claude"));
    ASSERT_NO_FATAL_FAILURE(launch());
    const QUuid id = orchestratorLinking({});
    model().submitOrchestratorInput(id, "/get me two more helpers");
    ASSERT_TRUE(pumpUntil([&] { return model().orchestratorCommands().runsOut() == 0; }, 150s));
    EXPECT_EQ(log(id),
              (QStringList{"you: /get me two more helpers",
                           "error: Brain unavailable: claude is not logged in — nothing was run. Prefix with > "
                           "to send it as a message."}));
    EXPECT_TRUE(model().consoleSlots().empty());
    EXPECT_TRUE(service.modelRequests().isEmpty());
}

}  // namespace
