#include "support/FakeAgentFolder.h"

#include "support/Files.h"

#include <QDateTime>
#include <QDir>
#include <QUuid>

namespace testsupport {

using namespace cobaltine;

FakeAgentFolder::FakeAgentFolder() {
    m_valid = m_dir.isValid();
    for (const char* folder : {"bin", "record", "project", "claude/sessions", "claude/projects", "codex/sessions"})
        m_valid = m_valid && QDir(m_dir.path()).mkpath(QLatin1String(folder));
}

void FakeAgentFolder::writeAgent(const QString& name, const QByteArray& body) const {
    writeScript(path("bin/" + name), body);
}

ConsoleEnvironment FakeAgentFolder::environment() const {
    ConsoleEnvironment env;
    env.claudeSettingsPath = path("tq-claude-settings.json");
    env.baseEnvironment = {
        {"HOME", root()}, {"RECORD_DIR", path("record")}, {"CODEX_HOME", path("codex")}, {"SHELL", "/bin/sh"}};
    env.searchPath = path("bin") + ":/usr/bin:/bin";
    env.codexSessionsRoot = path("codex/sessions");
    env.claudeSessionsDir = path("claude/sessions");
    env.claudeProjectsDir = path("claude/projects");
    env.allowsAutoApprove = ConsoleEnvironment::neverAutoApprove;
    env.claudeCredential = ConsoleEnvironment::credentialAlwaysRemoved;
    env.ownerStatusLine = ConsoleEnvironment::noOwnerStatusLine;
    return env;
}

ConsoleRecord FakeAgentFolder::record(AgentKind agent, std::optional<QString> sessionId) const {
    ConsoleRecord r;
    r.id = QUuid::createUuid();
    r.agent = agent;
    r.name = QStringLiteral("Zarnel");
    r.cwd = path("project");
    r.sessionId = std::move(sessionId);
    r.createdAt = QDateTime::currentDateTimeUtc();
    return r;
}

}  // namespace testsupport
