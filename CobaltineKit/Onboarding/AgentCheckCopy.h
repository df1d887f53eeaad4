#pragma once

#include "CobaltineKit/Agents/AgentReadiness.h"
#include "CobaltineKit/Records/AgentKind.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>

namespace cobaltine {

// A button of an agent's row on the agent check screen.
enum class AgentAction { copyInstall, openGuide, signIn, checkAgain };

// In case order.
inline constexpr std::array<AgentAction, 4> allAgentActions{AgentAction::copyInstall, AgentAction::openGuide,
                                                            AgentAction::signIn, AgentAction::checkAgain};

// "copyInstall", "openGuide", "signIn", "checkAgain": the end of the button's identifier ("agent-codex-signIn").
QString rawValue(AgentAction action);
// "Copy install command", "Open guide", "Sign in", "Check again".
QString actionTitle(AgentAction action);

// What an agent's row says and offers for its readiness, and where a user who lacks the agent gets it.
// Pure texts and tables for the agent check screen and settings; any thread.
//
// An install command is only ever shown and copied for the user to run, never run by the application: the
// Claude Code one downloads a script and runs it. There is one line per agent (no alternative line).
namespace AgentCheckCopy {

// "ChatGPT" for Codex, "Claude" for every other agent.
QString accountName(AgentKind agent);

// The row's one line: "Checking…" while a check runs (no readiness), else e.g. "Installed, not signed in".
QString status(AgentKind agent, std::optional<AgentReadiness> readiness);

// The row's buttons, in order: none while checking or when ready; copyInstall and openGuide when not
// installed; signIn when not signed in or on an API key; checkAgain when the check failed.
QList<AgentAction> actions(std::optional<AgentReadiness> readiness);

// The vendor's install line: "curl -fsSL https://claude.ai/install.sh | bash" for Claude Code,
// "npm install -g @openai/codex" for Codex; none for the shell.
std::optional<QString> installCommand(AgentKind agent);

// The vendor's setup guide for Claude Code, Codex's public source repository; none for the shell.
std::optional<QUrl> guideLink(AgentKind agent);

}  // namespace AgentCheckCopy

}  // namespace cobaltine
