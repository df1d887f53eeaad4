/*
 * Builds what is needed to start a console: executable, arguments, environment and folder. `spec`
 * first makes the environment from a cleaned copy of the base one, then either takes the login
 * shell or builds an agent's argument list, whose first entry is the program to look up on the
 * search path. An agent that isn't found ends in a thrown LaunchError, so no half-filled spec is
 * returned. The agent checks share `program`, `resolve` and `cleanEnvironment`, so a change to
 * these affects both checking and launching.
 */
#include "CobaltineKit/Agents/AgentLauncher.h"

#include "CobaltineKit/Agents/ShellEnvironment.h"

#include <QDir>

#include <clocale>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

// Removed from every environment, whatever it came from. The prefix rule in `cleanEnvironment`
// covers the CLAUDE_CODE_ names again, but CLAUDECODE and ANTHROPIC_API_KEY are caught only by
// this list.
const QStringList AgentLauncher::scrubbedVariables = {
    QStringLiteral("CLAUDECODE"),
    QStringLiteral("CLAUDE_CODE_CHILD_SESSION"),
    QStringLiteral("CLAUDE_CODE_SESSION_ID"),
    QStringLiteral("CLAUDE_CODE_ENTRYPOINT"),
    QStringLiteral("CLAUDE_CODE_MESSAGING_SOCKET"),
    QStringLiteral("CLAUDE_CODE_MESSAGING_TOKEN"),
    QStringLiteral("ANTHROPIC_API_KEY"),
};

// Removed only when CLAUDECODE shows that the environment came from a Claude Code session.
// Otherwise these may be the user's own settings, such as a base URL, and they stay.
const QStringList AgentLauncher::claudeSessionVariables = {
    QStringLiteral("CLAUDE_PID"),          QStringLiteral("CLAUDE_EFFORT"),
    QStringLiteral("TRACEPARENT"),         QStringLiteral("BAGGAGE"),
    QStringLiteral("ANTHROPIC_BASE_URL"),  QStringLiteral("ANTHROPIC_AUTH_TOKEN"),
    QStringLiteral("DISABLE_AUTOUPDATER"),
};

// Each "-c" belongs to the entry after it, so the pairs must stay together. Codex reads the values
// as TOML, hence the inner quotes around strings.
const QStringList AgentLauncher::codexConfigOverrides = {
    QStringLiteral("-c"), QStringLiteral("check_for_update_on_startup=false"),
    QStringLiteral("-c"), QStringLiteral("tui.notifications=true"),
    QStringLiteral("-c"), QStringLiteral("tui.notification_method=\"osc9\""),
    QStringLiteral("-c"), QStringLiteral("tui.notification_condition=\"always\""),
};

const QString AgentLauncher::oauthTokenVariable = QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN");
const QString AgentLauncher::statusLineCommandVariable = QStringLiteral("COBALTINE_STATUSLINE_COMMAND");

const QString AutoApprove::notice = QStringLiteral("Auto-approve is off in Settings — started without it.");

QString AgentLauncher::permissionModeName(PermissionMode mode) {
    // These are the command line's spellings, which differ from the enumerators in places:
    // `autoMode` is "auto".
    switch (mode) {
    case PermissionMode::defaultMode: return QStringLiteral("default");
    case PermissionMode::acceptEdits: return QStringLiteral("acceptEdits");
    case PermissionMode::plan: return QStringLiteral("plan");
    case PermissionMode::autoMode: return QStringLiteral("auto");
    case PermissionMode::bypassPermissions: return QStringLiteral("bypassPermissions");
    }
    return QStringLiteral("default");
}

QString AgentLauncher::defaultLocale() {
    static const QString locale = [] {
        // Only asks whether the locale is installed; creating it does not change the process's own
        // locale. The answer is kept in a static, so the probe runs once.
        locale_t probe = newlocale(LC_ALL_MASK, "en_US.UTF-8", locale_t(nullptr));
        if (probe == locale_t(nullptr)) return QStringLiteral("C.UTF-8");
        freelocale(probe);
        return QStringLiteral("en_US.UTF-8");
    }();
    return locale;
}

LaunchSpec AgentLauncher::spec(AgentKind agent, const LaunchIntent& intent,
                               std::optional<PermissionMode> permissionMode, const LaunchContext& context) {
    LaunchSpec result;
    result.environment = environment(agent, context);
    result.cwd = context.cwd;
    // The shell takes neither intent nor permission mode. It returns before the lookup, so its
    // path is not checked here.
    if (agent == AgentKind::zsh) {
        result.executable =
            context.loginShell.isEmpty() ? ShellEnvironment::userShell(context.baseEnvironment) : context.loginShell;
        result.arguments = {QStringLiteral("-l")};
        return result;
    }
    QStringList arguments = agentArguments(agent, intent, permissionMode, context);
    // Needs a non-empty list. Both agents put their program first, and the shell, whose list is
    // empty, has returned above.
    const QString program = arguments.takeFirst();
    const std::optional<QString> found = resolve(program, context.searchPath);
    if (!found) throw LaunchError::notFound(program);
    result.executable = *found;
    result.arguments = arguments;
    return result;
}

QStringList AgentLauncher::agentArguments(AgentKind agent, const LaunchIntent& intent,
                                          std::optional<PermissionMode> permissionMode, const LaunchContext& context) {
    QStringList arguments;
    switch (agent) {
    case AgentKind::claude:
        arguments << context.claudeBinary;
        switch (intent.kind) {
        case LaunchIntent::Kind::fresh:
            if (intent.newSessionId) arguments << QStringLiteral("--session-id") << *intent.newSessionId;
            break;
        case LaunchIntent::Kind::resume: arguments << QStringLiteral("--resume") << intent.sessionId; break;
        case LaunchIntent::Kind::fork:
            // The old id names the conversation to continue from, the new one the session that
            // branches off it.
            arguments << QStringLiteral("--resume") << intent.sessionId << QStringLiteral("--fork-session")
                      << QStringLiteral("--session-id") << intent.newSessionId.value_or(QString());
            break;
        }
        arguments << QStringLiteral("-n") << context.name;
        // Without a relay the generated settings, and so the hooks, are left out.
        if (!context.socketPath.isEmpty()) arguments << QStringLiteral("--settings") << context.claudeSettingsPath;
        // Without a mode the flag is left out, and Claude Code decides by its own settings.
        if (permissionMode) arguments << QStringLiteral("--permission-mode") << permissionModeName(*permissionMode);
        break;
    case AgentKind::codex:
        arguments << context.codexBinary;
        if (intent.kind == LaunchIntent::Kind::resume) arguments << QStringLiteral("resume") << intent.sessionId;
        arguments << codexConfigOverrides;
        // Only the bypass mode has a counterpart here; the other modes, or none, add nothing for
        // Codex.
        if (permissionMode == PermissionMode::bypassPermissions)
            arguments << QStringLiteral("--dangerously-bypass-approvals-and-sandbox");
        break;
    case AgentKind::zsh: break;
    }
    return arguments;
}

Environment AgentLauncher::cleanEnvironment(Environment environment) {
    // The marker has to be read before the loop over `scrubbedVariables` below removes it. The map
    // is taken by value, so the caller's copy keeps its entries.
    if (environment.contains(QStringLiteral("CLAUDECODE"))) {
        // Only the value "true" is taken as the session's doing; an editor the user chose, such as
        // vim, is kept.
        if (environment.value(QStringLiteral("GIT_EDITOR")) == QLatin1String("true"))
            environment.remove(QStringLiteral("GIT_EDITOR"));
        if (environment.value(QStringLiteral("AI_AGENT")).startsWith(QLatin1String("claude-code")))
            environment.remove(QStringLiteral("AI_AGENT"));
        for (const QString& name : claudeSessionVariables) environment.remove(name);
        environment.removeIf(
            [](Environment::iterator it) { return it.key().startsWith(QLatin1String("CLAUDE_AGENT_SDK_")); });
    }
    for (const QString& name : scrubbedVariables) environment.remove(name);
    // This also removes an inherited CLAUDE_CODE_OAUTH_TOKEN, so an account's token has to be
    // inserted after the cleaning, as `environment` does.
    environment.removeIf([](Environment::iterator it) { return it.key().startsWith(QLatin1String("CLAUDE_CODE_")); });
    return environment;
}

Environment AgentLauncher::environment(AgentKind agent, const LaunchContext& context) {
    Environment result = cleanEnvironment(context.baseEnvironment);
    // An empty search path leaves the inherited PATH in place instead of blanking it.
    if (!context.searchPath.isEmpty()) result.insert(QStringLiteral("PATH"), context.searchPath);
    result.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    result.insert(QStringLiteral("COLORTERM"), QStringLiteral("truecolor"));
    if (!result.contains(QStringLiteral("LANG"))) result.insert(QStringLiteral("LANG"), defaultLocale());
    result.insert(QStringLiteral("COBALTINE_CONSOLE_ID"), context.consoleId.toString(QUuid::WithoutBraces).toUpper());
    // A socket path inherited from the base environment must not reach a console that has no relay
    // of its own.
    if (context.socketPath.isEmpty())
        result.remove(QStringLiteral("COBALTINE_SOCKET"));
    else
        result.insert(QStringLiteral("COBALTINE_SOCKET"), context.socketPath);
    // Removed for every agent first, so an inherited command can't slip through; it is put back
    // below only for Claude with a relay and a non-empty command.
    result.remove(statusLineCommandVariable);
    if (agent != AgentKind::claude) return result;
    // Only Claude Code gets the account's token and the user's status-line command.
    if (!context.socketPath.isEmpty() && context.statusLineCommand && !context.statusLineCommand->isEmpty())
        result.insert(statusLineCommandVariable, *context.statusLineCommand);
    if (context.claudeOAuthToken && !context.claudeOAuthToken->isEmpty())
        result.insert(oauthTokenVariable, *context.claudeOAuthToken);
    return result;
}

namespace {

bool isExecutableFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    // Folders need their own test, because for them X_OK means that they may be entered, and they
    // would pass as programs.
    return ::stat(native.constData(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(native.constData(), X_OK) == 0;
}

}  // namespace

QString AgentLauncher::program(AgentKind agent, const Environment& environment) {
    // Present, even empty, the variable names the program (an empty name is found nowhere).
    const auto given = [&](const char* variable, const char* fallback) {
        const auto found = environment.constFind(QString::fromLatin1(variable));
        return found != environment.constEnd() ? found.value() : QString::fromLatin1(fallback);
    };
    switch (agent) {
    case AgentKind::claude: return given("TQ_CLAUDE_BIN", "claude");
    case AgentKind::codex: return given("TQ_CODEX_BIN", "codex");
    case AgentKind::zsh: return {};
    }
    return {};
}

std::optional<QString> AgentLauncher::resolve(const QString& program, const QString& searchPath) {
    if (program.isEmpty()) return std::nullopt;
    // A name with a slash is taken as a path and never searched for, as shells do.
    if (program.contains(QLatin1Char('/'))) {
        if (isExecutableFile(program)) return program;
        return std::nullopt;
    }
    const QStringList folders = searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (QString folder : folders) {
        // Expands "~/bin" to the home folder plus "/bin". A form such as "~name/bin" is not
        // expanded; lacking a leading slash, it is skipped as relative. For
        // "~/bin::tools:/usr/bin" only the first and last entries are tried, in that order.
        if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
            folder = QDir::homePath() + folder.mid(1);
        else if (!folder.startsWith(QLatin1Char('/')))
            continue;  // relative entries would depend on the current folder
        const QString candidate = folder + QLatin1Char('/') + program;
        if (isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

QString AgentLauncher::shellQuote(const QString& text) {
    QString quoted = text;
    // Nothing can be escaped inside single quotes, so each one closes the text, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'. Empty text becomes '', which still counts
    // as one argument.
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

AutoApprove::Effective AutoApprove::effectiveMode(std::optional<PermissionMode> requested, bool allowed) {
    // The second value tells the caller that the requested mode was replaced. No request stays no
    // request, rather than turning into the default mode.
    if (requested && requiresPermission(*requested) && !allowed) return {PermissionMode::defaultMode, true};
    return {requested, false};
}

}  // namespace cobaltine
