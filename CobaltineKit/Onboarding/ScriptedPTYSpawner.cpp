/*
 * Builds a scripted console for each launch request: the program's file name picks the agent and
 * the arguments tell a fresh start from a resumed one. The launch and the handle are recorded
 * under one lock, which is released before the banner is queued. A later lookup by console id
 * hands the handle out only while it still runs.
 */
#include "CobaltineKit/Onboarding/ScriptedPTYSpawner.h"

#include <QFileInfo>

namespace cobaltine {

namespace {

AgentKind agentOf(const LaunchSpec& spec) {
    const QString program = QFileInfo(spec.executable).fileName();
    if (program == QLatin1String("practice-claude")) return AgentKind::claude;
    if (program == QLatin1String("practice-codex")) return AgentKind::codex;
    return AgentKind::zsh;
}

// Claude's flag may stand anywhere among the arguments, Codex's word only in front: {"resume",
// "x"} resumes, {"x", "resume"} starts fresh.
bool isResumption(AgentKind agent, const QStringList& arguments) {
    switch (agent) {
    case AgentKind::claude: return arguments.contains(QLatin1String("--resume"));
    case AgentKind::codex: return !arguments.isEmpty() && arguments.first() == QLatin1String("resume");
    case AgentKind::zsh: break;
    }
    return false;
}

}  // namespace

ScriptedPTYSpawner::ScriptedPTYSpawner(PracticeTiming timing) : m_timing(timing) {}

std::shared_ptr<PTYHandle> ScriptedPTYSpawner::spawn(const LaunchSpec& spec, PTYSize, PTYOutputHandler onOutput,
                                                     PTYExitHandler onExit) {
    const AgentKind agent = agentOf(spec);
    auto handle = std::make_shared<ScriptedPTYHandle>(agent, isResumption(agent, spec.arguments), m_timing,
                                                      std::move(onOutput), std::move(onExit));
    const QUuid consoleId(spec.environment.value(QStringLiteral("COBALTINE_CONSOLE_ID")));
    {
        std::lock_guard guard(m_lock);
        m_specs.append(spec);
        // A missing or malformed id gives a null QUuid. Such a console still runs and its launch
        // is listed, but runningHandle can't find it.
        if (!consoleId.isNull()) m_handles.insert(consoleId, handle);
    }
    handle->printBanner();
    return handle;
}

QList<LaunchSpec> ScriptedPTYSpawner::specs() const {
    std::lock_guard guard(m_lock);
    return m_specs;
}

std::shared_ptr<ScriptedPTYHandle> ScriptedPTYSpawner::runningHandle(const QUuid& consoleId) const {
    std::shared_ptr<ScriptedPTYHandle> handle;
    {
        std::lock_guard guard(m_lock);
        handle = m_handles.value(consoleId);
    }
    // The handle's lock only after the spawner's is released.
    return handle && handle->isRunning() ? handle : nullptr;
}

}  // namespace cobaltine
