#include "CobaltineKit/Agents/AgentCheck.h"

#include "CobaltineKit/Agents/AgentLauncher.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

namespace cobaltine {

namespace {

// The home folder the system has on record for this user, not what HOME says.
QString userHomeFolder() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return QDir::homePath();
}

}  // namespace

std::optional<QString> AgentCheck::executableName(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return QStringLiteral("claude");
    case AgentKind::codex: return QStringLiteral("codex");
    case AgentKind::zsh: return std::nullopt;
    }
    return std::nullopt;
}

QStringList AgentCheck::signInArguments(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return {QStringLiteral("auth"), QStringLiteral("login")};
    case AgentKind::codex: return {QStringLiteral("login")};
    case AgentKind::zsh: return {};
    }
    return {};
}

std::optional<LaunchSpec> AgentCheck::signInCommand(AgentKind agent, const QString& searchPath,
                                                    const Environment& environment,
                                                    const std::optional<QStringList>& arguments) {
    if (!executableName(agent)) return std::nullopt;
    const std::optional<QString> executable =
        AgentLauncher::resolve(AgentLauncher::program(agent, environment), searchPath);
    if (!executable) return std::nullopt;

    LaunchSpec spec;
    spec.executable = *executable;
    spec.arguments = arguments ? *arguments : signInArguments(agent);
    spec.environment = AgentLauncher::cleanEnvironment(environment);
    spec.environment.insert(QStringLiteral("PATH"), searchPath);
    spec.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    spec.environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    if (!spec.environment.contains(QStringLiteral("LANG")))
        spec.environment.insert(QStringLiteral("LANG"), AgentLauncher::defaultLocale());
    // An empty HOME names no folder to start in.
    const QString home = environment.value(QStringLiteral("HOME"));
    spec.cwd = home.isEmpty() ? userHomeFolder() : home;
    return spec;
}

}  // namespace cobaltine
