// The application model's headless runner and what a command does on the practice board.

#include "AppModelFixture.h"

#include "CobaltineKit/Agents/AgentRunner.h"
#include "Mirvel/AppModel/Handoffs.h"
#include "Mirvel/AppModel/OrchestratorCommands.h"

namespace {

class OrchestratorCommandsModel : public AppModelTest {};

TEST_F(OrchestratorCommandsModel, TheRunnerFollowsTheEnvironmentAndTheSearchPath) {
    struct Case {
        const char* name;
        Environment extra;
        const char* claude;
        const char* codex;
    };
    // Without switches the runner gets the bare names "claude" and "codex"; with them it gets
    // exactly the paths given.
    const Case cases[] = {
        {"defaults", {}, "claude", "codex"},
        {"switches",
         {{"TQ_CLAUDE_BIN", "/opt/fake/claude"}, {"TQ_CODEX_BIN", "/opt/fake/codex"}},
         "/opt/fake/claude",
         "/opt/fake/codex"},
    };
    for (const Case& c : cases) {
        AppModelSetup setup = setupIn(temp.filePath("home"));
        for (auto it = c.extra.cbegin(); it != c.extra.cend(); ++it) setup.environment->insert(it.key(), it.value());
        // Copied now because the setup is moved into the model on the next line and must not be
        // read after that.
        const Environment expected = *setup.environment;
        AppModel model(store, std::move(setup));
        AgentRunner runner = model.agentRunner();
        EXPECT_EQ(runner.claudeBinary, c.claude) << c.name;
        EXPECT_EQ(runner.codexBinary, c.codex) << c.name;
        EXPECT_EQ(runner.baseEnvironment, expected) << c.name;
        EXPECT_EQ(runner.searchPath, "") << c.name << ": none known yet";
        EXPECT_TRUE(runner.allowsProcessExecution) << c.name;
        // The runner above was taken with an empty search path; the check asks the model for
        // another one after the path is adopted.
        model.adoptSearchPath("/opt/agents/bin:/usr/bin");
        EXPECT_EQ(model.agentRunner().searchPath, "/opt/agents/bin:/usr/bin") << c.name;
    }
}

TEST_F(OrchestratorCommandsModel, OnThePracticeBoardACommandLogsOnlyTheTypedLine) {
    const QString sandbox = temp.filePath("practice");
    // Replaces the fixture's store before the model is built, so that the board's data lies inside
    // the sandbox.
    store = std::make_shared<WorkspaceStore>(sandbox + "/data");
    ASSERT_TRUE(QDir().mkpath(store->root()));
    AppModelSetup setup = setupIn(temp.filePath("home"));
    setup.practice = PracticeSandbox{sandbox, {}};
    AppModel model(store, std::move(setup));
    // The practice setup alone turns this off; the test above expects true from an ordinary one.
    EXPECT_FALSE(model.agentRunner().allowsProcessExecution);
    Workspace workspace = Workspace::create("Practice", sandbox + "/project");
    // The board is put straight into the project and made the active one before the orchestrator
    // is added, without going through openProject.
    model.project().setWorkspaces({workspace});
    model.project().setActiveWorkspaceId(workspace.id);
    const std::optional<QUuid> id = model.addOrchestrator();
    ASSERT_TRUE(id);
    // One line has the form of a spawn command, the other is free words after a slash. Both must
    // end as a plain "you" line with no reply.
    for (const char* text : {"/spawn 2 codex", "/get me some helpers"}) model.submitOrchestratorInput(*id, text);
    // The checks below are about things that must not happen, so a late reply or launch is given
    // time to show itself.
    pumpFor(100ms);
    QStringList lines;
    for (const OrchestratorLogLine& line : model.orchestrator(*id)->log)
        lines << rawValue(line.kind) + ": " + line.text;
    EXPECT_EQ(lines, (QStringList{"you: /spawn 2 codex", "you: /get me some helpers"}));
    EXPECT_TRUE(model.fleet().thinking().isEmpty());
    // No run is out and no console slot exists, so "/spawn 2 codex" had no effect beyond its log
    // line.
    EXPECT_EQ(model.orchestratorCommands().runsOut(), 0u);
    EXPECT_TRUE(model.consoleSlots().empty());
}

}  // namespace
