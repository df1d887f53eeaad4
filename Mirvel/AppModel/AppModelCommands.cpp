// The model's board commands, kept in a feature object of its own, and the headless runner they, hand-offs and
// other background features use. Main thread.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Agents/AgentRunner.h"
#include "Mirvel/AppModel/OrchestratorCommands.h"

namespace mirvel {

using namespace cobaltine;

OrchestratorCommands& AppModel::orchestratorCommands() {
    if (!m_orchestratorCommands) m_orchestratorCommands = new OrchestratorCommands(*this);
    return *m_orchestratorCommands;
}

AgentRunner AppModel::agentRunner() const {
    AgentRunner runner;
    runner.searchPath = m_searchPath.value_or(QString());
    runner.baseEnvironment = m_environment;
    runner.claudeBinary = AgentLauncher::program(AgentKind::claude, m_environment);
    runner.codexBinary = AgentLauncher::program(AgentKind::codex, m_environment);
    runner.allowsProcessExecution = !isPractice();
    return runner;
}

void AppModel::runOrchestratorCommand(const QUuid& orchestrator, const QString& command) {
    orchestratorCommands().runOrchestratorCommand(orchestrator, command);
}

}  // namespace mirvel
