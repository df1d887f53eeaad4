// The model's board commands, kept in a feature object of its own, and the headless runner they, hand-offs and
// other background features use. Main thread.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Agents/AgentRunner.h"
#include "Mirvel/AppModel/OrchestratorCommands.h"

namespace mirvel {

using namespace cobaltine;

OrchestratorCommands& AppModel::orchestratorCommands() {
    if (!m_orchestratorCommands) m_orchestratorCommands = new OrchestratorCommands(*this);
    return *m_orchestratorCommands;
}

AgentRunner AppModel::agentRunner() const {
    const auto variable = [this](const char* name, const char* fallback) {
        const QString value = m_environment.value(QString::fromLatin1(name));
        return value.isEmpty() ? QString::fromLatin1(fallback) : value;
    };
    AgentRunner runner;
    runner.searchPath = m_searchPath.value_or(QString());
    runner.baseEnvironment = m_environment;
    runner.claudeBinary = variable("TQ_CLAUDE_BIN", "claude");
    runner.codexBinary = variable("TQ_CODEX_BIN", "codex");
    runner.allowsProcessExecution = !isPractice();
    return runner;
}

void AppModel::runOrchestratorCommand(const QUuid& orchestrator, const QString& command) {
    orchestratorCommands().runOrchestratorCommand(orchestrator, command);
}

}  // namespace mirvel
