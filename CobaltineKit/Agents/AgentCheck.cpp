/*
 * Finds out whether an agent's command line program is installed and signed in, and prepares the
 * launch of its sign-in. `check` resolves the program, runs its status command through the given
 * runner and passes the result to `readiness`, which picks the reader for that agent.
 * `signInCommand` resolves the program in the same way, so the one that was checked is the one
 * that signs in. Output that can't be read ends as couldNotCheck, not as signed out.
 */
#include "CobaltineKit/Agents/AgentCheck.h"

#include "CobaltineKit/Agents/AgentLauncher.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <pwd.h>
#include <unistd.h>

namespace cobaltine {

namespace {

// The home folder the system has on record for this user, not what HOME says.
QString userHomeFolder() {
    // The entry lies in storage that the C library reuses, so the path is copied at once. A user
    // without an entry, or with an empty folder in it, falls through to Qt's answer.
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
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn here when an agent is added.
    return std::nullopt;
}

QStringList AgentCheck::statusArguments(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return {QStringLiteral("auth"), QStringLiteral("status"), QStringLiteral("--json")};
    case AgentKind::codex: return {QStringLiteral("login"), QStringLiteral("status")};
    case AgentKind::zsh: return {};
    }
    return {};
}

QStringList AgentCheck::signInArguments(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return {QStringLiteral("auth"), QStringLiteral("login")};
    case AgentKind::codex: return {QStringLiteral("login")};
    case AgentKind::zsh: return {};
    }
    return {};
}

const QString AgentCheck::subscriptionAuthMethod = QStringLiteral("claude.ai");

AgentReadiness AgentCheck::check(AgentKind agent, const QString& searchPath, const Environment& environment,
                                 const CommandRunner& runner, std::chrono::milliseconds limit) {
    // The name serves only as a test for "has a program to check". What is run comes from
    // `AgentLauncher::program`, which the environment can override.
    if (!executableName(agent)) return AgentReadiness::ready;
    // The program consoles and sign-in run is the one checked.
    const std::optional<QString> executable =
        AgentLauncher::resolve(AgentLauncher::program(agent, environment), searchPath);
    if (!executable) return AgentReadiness::notInstalled;
    Environment childEnvironment = AgentLauncher::cleanEnvironment(environment);
    // Set after the cleaning, so that the program sees the same path it was found on; a script,
    // for one, may need it to find its interpreter.
    childEnvironment.insert(QStringLiteral("PATH"), searchPath);
    return readiness(agent, runner(*executable, statusArguments(agent), childEnvironment, limit));
}

AgentReadiness AgentCheck::readiness(AgentKind agent, const CommandResult& result) {
    // Must come first. A stopped command may have left partial output, and the Claude reader
    // doesn't look at the exit code.
    if (result.timedOut) return AgentReadiness::couldNotCheck;
    switch (agent) {
    case AgentKind::claude: return claudeReadiness(result.output);
    case AgentKind::codex: return codexReadiness(result.exitCode, result.output);
    case AgentKind::zsh: return AgentReadiness::ready;
    }
    return AgentReadiness::couldNotCheck;
}

AgentReadiness AgentCheck::claudeReadiness(const QString& output) {
    // Claude Code may print a warning before its answer or a line after it.
    const qsizetype first = output.indexOf(QLatin1Char('{'));
    const qsizetype last = output.lastIndexOf(QLatin1Char('}'));
    // Covers a missing brace as well as a "}" that stands only before the first "{". A stray brace
    // in the surrounding text widens the cut, the parse below fails, and the answer is
    // couldNotCheck.
    if (first < 0 || last <= first) return AgentReadiness::couldNotCheck;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(output.mid(first, last - first + 1).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return AgentReadiness::couldNotCheck;
    const QJsonObject answer = document.object();
    const QJsonValue loggedIn = answer.value(QLatin1String("loggedIn"));
    // A missing or mistyped "loggedIn" would turn into false through `toBool` and wrongly read as
    // signed out.
    if (!loggedIn.isBool()) return AgentReadiness::couldNotCheck;
    if (!loggedIn.toBool()) return AgentReadiness::notSignedIn;
    const QJsonValue method = answer.value(QLatin1String("authMethod"));
    // A signed-in answer without a readable method also lands on apiKey.
    return method.isString() && method.toString() == subscriptionAuthMethod ? AgentReadiness::ready
                                                                            : AgentReadiness::apiKey;
}

AgentReadiness AgentCheck::codexReadiness(int exitCode, const QString& output) {
    // A program that could not be started comes here too, with exit code -1 and no output, and
    // reads as couldNotCheck.
    if (exitCode != 0)
        return output.contains(QLatin1String("Not logged in")) ? AgentReadiness::notSignedIn
                                                                : AgentReadiness::couldNotCheck;
    if (output.contains(QLatin1String("Logged in using ChatGPT"))) return AgentReadiness::ready;
    // Codex 0.177 says "API key configured - sk-…" where older ones said "Logged in using an API key".
    if (output.contains(QLatin1String("Logged in using an API key")) ||
        output.contains(QLatin1String("API key configured")))
        return AgentReadiness::apiKey;
    return AgentReadiness::couldNotCheck;
}

CommandRunner AgentCheck::defaultRunner() { return &AgentCheck::run; }

std::optional<LaunchSpec> AgentCheck::signInCommand(AgentKind agent, const QString& searchPath,
                                                    const Environment& environment,
                                                    const std::optional<QStringList>& arguments) {
    if (!executableName(agent)) return std::nullopt;
    const std::optional<QString> executable =
        AgentLauncher::resolve(AgentLauncher::program(agent, environment), searchPath);
    if (!executable) return std::nullopt;

    LaunchSpec spec;
    spec.executable = *executable;
    // A given list replaces the agent's own even when it is empty.
    spec.arguments = arguments ? *arguments : signInArguments(agent);
    spec.environment = AgentLauncher::cleanEnvironment(environment);
    spec.environment.insert(QStringLiteral("PATH"), searchPath);
    // Unlike the status check, the sign-in runs in a terminal, so the child needs to know what
    // that terminal can do.
    spec.environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    spec.environment.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    if (!spec.environment.contains(QStringLiteral("LANG")))
        spec.environment.insert(QStringLiteral("LANG"), AgentLauncher::defaultLocale());
    // An empty HOME names no folder to start in.
    const QString home = environment.value(QStringLiteral("HOME"));
    // Only the starting folder falls back; HOME in the child's environment stays as it was given.
    spec.cwd = home.isEmpty() ? userHomeFolder() : home;
    return spec;
}

}  // namespace cobaltine
