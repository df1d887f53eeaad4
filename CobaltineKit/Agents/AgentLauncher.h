#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QUuid>

#include <exception>
#include <optional>

namespace cobaltine {

// Everything a console's command line is built from.
struct LaunchContext {
    QUuid consoleId;
    QString name;                 // the console's board name
    QString cwd;                  // the project folder
    QString socketPath;           // hook relay socket; empty without a relay
    QString claudeSettingsPath;   // generated Claude Code settings
    Environment baseEnvironment;  // what the application was started with
    QString searchPath;           // colon-separated; may be empty
    QString loginShell;           // what a shell console runs; empty: the user's shell
    QString claudeBinary = QStringLiteral("claude");
    QString codexBinary = QStringLiteral("codex");
    std::optional<QString> claudeOAuthToken;
    std::optional<QString> statusLineCommand;
};

// Which conversation a start continues.
struct LaunchIntent {
    enum class Kind { fresh, resume, fork };
    Kind kind = Kind::fresh;
    std::optional<QString> newSessionId;  // fresh (optional) and fork
    QString sessionId;                    // resume: the conversation; fork: the source

    static LaunchIntent fresh(std::optional<QString> newSessionId = std::nullopt) {
        return {Kind::fresh, std::move(newSessionId), {}};
    }
    static LaunchIntent resume(QString sessionId) { return {Kind::resume, std::nullopt, std::move(sessionId)}; }
    static LaunchIntent fork(QString fromSessionId, QString newSessionId) {
        return {Kind::fork, std::move(newSessionId), std::move(fromSessionId)};
    }
    friend bool operator==(const LaunchIntent&, const LaunchIntent&) = default;
};

// The agent's program was not found; `program` is the name that was looked up.
class LaunchError : public std::exception {
public:
    enum class Kind { notFound };
    static LaunchError notFound(QString program) { return LaunchError(Kind::notFound, std::move(program)); }

    Kind kind() const { return m_kind; }
    const QString& program() const { return m_program; }
    const char* what() const noexcept override { return "agent program not found"; }
    friend bool operator==(const LaunchError& a, const LaunchError& b) {
        return a.m_kind == b.m_kind && a.m_program == b.m_program;
    }

private:
    LaunchError(Kind kind, QString program) : m_kind(kind), m_program(std::move(program)) {}
    Kind m_kind;
    QString m_program;
};

// Builds the command line and environment of a console's child. Stateless.
class AgentLauncher {
public:
    static const QStringList scrubbedVariables;       // always removed
    static const QStringList claudeSessionVariables;  // removed when started from inside Claude Code
    static const QStringList codexConfigOverrides;
    static const QString oauthTokenVariable;
    static const QString statusLineCommandVariable;

    // Throws LaunchError when an agent's program is not on the search path.
    static LaunchSpec spec(AgentKind agent, const LaunchIntent& intent, std::optional<PermissionMode> permissionMode,
                           const LaunchContext& context);
    // First element: the program to look up (the list is empty for a shell console).
    static QStringList agentArguments(AgentKind agent, const LaunchIntent& intent,
                                      std::optional<PermissionMode> permissionMode, const LaunchContext& context);
    static Environment environment(AgentKind agent, const LaunchContext& context);
    // The inherited environment without what a Claude Code session leaves behind.
    static Environment cleanEnvironment(Environment environment);
    // The program an agent runs as, for consoles, headless runs and sign-in alike: TQ_CLAUDE_BIN or
    // TQ_CODEX_BIN when set (even empty), else "claude" or "codex"; empty for the shell.
    static QString program(AgentKind agent, const Environment& environment);
    // Full path of an executable file for a name (searched) or a path (checked); nothing when none.
    static std::optional<QString> resolve(const QString& program, const QString& searchPath);
    static QString shellQuote(const QString& text);
    // The permission mode's name on the Claude Code command line.
    static QString permissionModeName(PermissionMode mode);
    // "en_US.UTF-8" when installed, else "C.UTF-8".
    static QString defaultLocale();
};

// Whether a console may start in the mode that skips every permission prompt.
class AutoApprove {
public:
    struct Effective {
        std::optional<PermissionMode> mode;
        bool lowered = false;
        friend bool operator==(const Effective&, const Effective&) = default;
    };
    static Effective effectiveMode(std::optional<PermissionMode> requested, bool allowed);
    static bool requiresPermission(PermissionMode mode) { return mode == PermissionMode::bypassPermissions; }
    static const QString notice;
};

}  // namespace cobaltine
