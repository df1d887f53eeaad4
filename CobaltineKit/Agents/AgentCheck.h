#pragma once

#include "CobaltineKit/Agents/AgentReadiness.h"
#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

namespace cobaltine {

// What running one command gave.
struct CommandResult {
    int exitCode = -1;  // the termination status; -1 when it could not start or was stopped at the limit
    QString output;     // standard output and standard error together, as written; invalid UTF-8 repaired
    bool timedOut = false;

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

// Runs `executable` with `arguments` and exactly `environment`, for at most about `limit`.
using CommandRunner = std::function<CommandResult(const QString& executable, const QStringList& arguments,
                                                  const Environment& environment, std::chrono::milliseconds limit)>;

// What the application runs to find out whether an agent is installed and signed in, and to sign it
// in: the agents' own command lines. Stateless; any thread, but `check` and `run` block their thread for
// up to the limit, so the onboarding model calls them from background threads (both agents at once).
class AgentCheck {
public:
    // "claude" or "codex"; nothing for the plain shell.
    static std::optional<QString> executableName(AgentKind agent);
    // The agent's status command: "auth", "status", "--json" for claude, "login", "status" for codex;
    // empty for the shell.
    static QStringList statusArguments(AgentKind agent);
    // The agent's own sign-in: "auth", "login" for claude, "login" for codex; empty for the shell.
    static QStringList signInArguments(AgentKind agent);

    // How long the onboarding checks let a status command run.
    static constexpr std::chrono::seconds checkLimit{10};
    // The "authMethod" Claude Code reports for a sign-in with a Claude subscription account through the web
    // (seen from Claude Code 2.1.351); every other signed-in method reads as apiKey.
    static const QString subscriptionAuthMethod;

    // Whether `agent` can be used: the shell is ready at once; otherwise its program is looked up on
    // `searchPath` (notInstalled when missing) and its status command is run through `runner` with
    // `environment` cleaned of inherited Claude Code session variables and PATH set to `searchPath`
    // (nothing else added), then read by `readiness`. Blocks for about `limit` at most.
    static AgentReadiness check(AgentKind agent, const QString& searchPath, const Environment& environment,
                                const CommandRunner& runner, std::chrono::milliseconds limit);
    // The reading of a status command's result: couldNotCheck when it timed out, else the agent's rule.
    static AgentReadiness readiness(AgentKind agent, const CommandResult& result);
    // Claude Code's JSON answer, found from the first "{" to the last "}" (text around it is allowed):
    // "loggedIn" false is notSignedIn; true is ready with the subscription's "authMethod", apiKey with any
    // other; anything unreadable is couldNotCheck. The exit code does not count.
    static AgentReadiness claudeReadiness(const QString& output);
    // Codex's text answer: a failing exit with "Not logged in" is notSignedIn; a successful exit with
    // "Logged in using ChatGPT" is ready, with "Logged in using an API key" or "API key configured" apiKey;
    // anything else is couldNotCheck.
    static AgentReadiness codexReadiness(int exitCode, const QString& output);

    // Runs a command without a shell: standard input the null device, standard output and error on one
    // pipe, read as it arrives in slices of at most 250 ms. A child still running at `limit` gets SIGTERM
    // and the result (exit code -1, timedOut) comes back at once; its process group is killed 2 s later
    // and collected on a worker thread, so it leaves neither a zombie nor a survivor. Only the first
    // `outputLimit` bytes are kept while the pipe keeps being drained. Never throws.
    static CommandResult run(const QString& executable, const QStringList& arguments, const Environment& environment,
                             std::chrono::milliseconds limit);
    // `run`, as a runner for `check`.
    static CommandRunner defaultRunner();
    static constexpr qsizetype outputLimit = 1024 * 1024;

    // The agent's sign-in run in a terminal, with `arguments` in place of its own when given: the program
    // consoles run (AgentLauncher::program of `environment`) found on `searchPath`, `environment` cleaned of inherited Claude Code session variables with PATH,
    // TERM, COLORTERM (and LANG when missing) set, in HOME (the given one, else the user's home folder).
    // Nothing for the shell or when the program is not on the search path.
    static std::optional<LaunchSpec> signInCommand(AgentKind agent, const QString& searchPath,
                                                   const Environment& environment,
                                                   const std::optional<QStringList>& arguments = std::nullopt);
};

}  // namespace cobaltine
