/*
 * Maps agent kinds, readiness states and button actions to the texts, buttons, install commands
 * and guide links of an agent's row. status() and actions() take the same optional readiness, so
 * text and buttons agree as long as the caller passes both the same value. The functions are plain
 * lookups without state: an install command or link is returned, not run or opened here.
 */
#include "CobaltineKit/Onboarding/AgentCheckCopy.h"

namespace cobaltine {

namespace {

// The vendors' addresses: one place to change them.
const QString kClaudeInstallCommand = QStringLiteral("curl -fsSL https://claude.ai/install.sh | bash");
const QString kCodexInstallCommand = QStringLiteral("npm install -g @openai/codex");
const QString kClaudeGuide = QStringLiteral("https://code.claude.com/docs/en/setup");
const QString kCodexGuide = QStringLiteral("https://github.com/openai/codex");

}  // namespace

// Kept apart from actionTitle so that a button's title can be reworded without changing its
// identifier.
QString rawValue(AgentAction action) {
    switch (action) {
    case AgentAction::copyInstall: return QStringLiteral("copyInstall");
    case AgentAction::openGuide: return QStringLiteral("openGuide");
    case AgentAction::signIn: return QStringLiteral("signIn");
    case AgentAction::checkAgain: return QStringLiteral("checkAgain");
    }
    return {};
}

QString actionTitle(AgentAction action) {
    switch (action) {
    case AgentAction::copyInstall: return QStringLiteral("Copy install command");
    case AgentAction::openGuide: return QStringLiteral("Open guide");
    case AgentAction::signIn: return QStringLiteral("Sign in");
    case AgentAction::checkAgain: return QStringLiteral("Check again");
    }
    return {};
}

namespace AgentCheckCopy {

QString accountName(AgentKind agent) {
    return agent == AgentKind::codex ? QStringLiteral("ChatGPT") : QStringLiteral("Claude");
}

QString status(AgentKind agent, std::optional<AgentReadiness> readiness) {
    // No value means a check is still running; this has to be settled before the switch reads the
    // value.
    if (!readiness) return QStringLiteral("Checking…");
    switch (*readiness) {
    // The account name follows the agent: for Codex this reads "Signed in with your ChatGPT
    // account".
    case AgentReadiness::ready: return QStringLiteral("Signed in with your %1 account").arg(accountName(agent));
    case AgentReadiness::notInstalled: return QStringLiteral("Not installed");
    case AgentReadiness::notSignedIn: return QStringLiteral("Installed, not signed in");
    case AgentReadiness::apiKey:
        // An API key is a sign-in but doesn't count as ready, so the text names the subscription
        // and actions() offers signIn for this state.
        return QStringLiteral("Signed in with an API key. Mirvel uses your %1 subscription.").arg(accountName(agent));
    case AgentReadiness::couldNotCheck: return QStringLiteral("Couldn't check");
    }
    return {};
}

QList<AgentAction> actions(std::optional<AgentReadiness> readiness) {
    // Checking and ready both give an empty list, so a caller can't tell them apart by the buttons
    // and has to look at the readiness.
    if (!readiness) return {};
    switch (*readiness) {
    case AgentReadiness::ready: return {};
    case AgentReadiness::notInstalled: return {AgentAction::copyInstall, AgentAction::openGuide};
    // Both states are solved by the same step, signing in with an account, so they share one
    // button.
    case AgentReadiness::notSignedIn:
    case AgentReadiness::apiKey: return {AgentAction::signIn};
    case AgentReadiness::couldNotCheck: return {AgentAction::checkAgain};
    }
    return {};
}

// actions() goes by readiness alone and doesn't know the agent, so code that handles copyInstall
// still has to check for no value here.
std::optional<QString> installCommand(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return kClaudeInstallCommand;
    case AgentKind::codex: return kCodexInstallCommand;
    case AgentKind::zsh: return std::nullopt;
    }
    return std::nullopt;
}

// Has a value for the same agents as installCommand; a new agent kind needs a case in both.
std::optional<QUrl> guideLink(AgentKind agent) {
    switch (agent) {
    case AgentKind::claude: return QUrl(kClaudeGuide);
    case AgentKind::codex: return QUrl(kCodexGuide);
    case AgentKind::zsh: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace AgentCheckCopy

}  // namespace cobaltine
