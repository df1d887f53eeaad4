#pragma once

#include "CobaltineKit/Pty/LaunchSpec.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace cobaltine {

// What the application runs to find out whether an agent is installed and signed in, and to sign it
// in: the agents' own command lines. Stateless; any thread.
class AgentCheck {
public:
    // "claude" or "codex"; nothing for the plain shell.
    static std::optional<QString> executableName(AgentKind agent);
    // The agent's own sign-in: "auth", "login" for claude, "login" for codex; empty for the shell.
    static QStringList signInArguments(AgentKind agent);

    // The agent's sign-in run in a terminal, with `arguments` in place of its own when given: the program
    // consoles run (AgentLauncher::program of `environment`) found on `searchPath`, `environment` cleaned of inherited Claude Code session variables with PATH,
    // TERM, COLORTERM (and LANG when missing) set, in HOME (the given one, else the user's home folder).
    // Nothing for the shell or when the program is not on the search path.
    static std::optional<LaunchSpec> signInCommand(AgentKind agent, const QString& searchPath,
                                                   const Environment& environment,
                                                   const std::optional<QStringList>& arguments = std::nullopt);
};

}  // namespace cobaltine
