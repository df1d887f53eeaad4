/*
 * Checks the texts shown for an agent's readiness and the actions offered with them. A table pairs
 * each readiness, with nullopt for a check still running, with its status line and actions; the
 * other tests fix the button titles, the install commands and the guide links. The functions under
 * test turn enum values into strings, links or lists, so the tests need no setup and can run in
 * any order.
 */
#include "CobaltineKit/Onboarding/AgentCheckCopy.h"

#include <gtest/gtest.h>

using namespace cobaltine;

namespace {

// Turns actions into their raw names, so the tables can list plain strings and a failed comparison
// prints words.
QStringList actionNames(const QList<AgentAction>& actions) {
    QStringList names;
    for (AgentAction action : actions) names << rawValue(action);
    return names;
}

}  // namespace

TEST(AgentCheckCopy, RowsSayWhatTheCheckFoundAndOfferTheOneStepThatMendsIt) {
    struct Case {
        const char* name;
        AgentKind agent;
        std::optional<AgentReadiness> readiness;
        const char* status;
        QStringList actions;
    };
    const QList<Case> cases = {
        {"checking", AgentKind::claude, std::nullopt, "Checking…", {}},
        {"claude ready", AgentKind::claude, AgentReadiness::ready, "Signed in with your Claude account", {}},
        {"codex ready", AgentKind::codex, AgentReadiness::ready, "Signed in with your ChatGPT account", {}},
        {"not installed", AgentKind::codex, AgentReadiness::notInstalled, "Not installed",
         {"copyInstall", "openGuide"}},
        {"not signed in", AgentKind::claude, AgentReadiness::notSignedIn, "Installed, not signed in", {"signIn"}},
        {"claude on a key", AgentKind::claude, AgentReadiness::apiKey,
         "Signed in with an API key. Mirvel uses your Claude subscription.", {"signIn"}},
        {"codex on a key", AgentKind::codex, AgentReadiness::apiKey,
         "Signed in with an API key. Mirvel uses your ChatGPT subscription.", {"signIn"}},
        {"could not check", AgentKind::codex, AgentReadiness::couldNotCheck, "Couldn't check", {"checkAgain"}},
    };
    for (const Case& c : cases) {
        // The status depends on the agent as well, since ready and apiKey name a different account
        // for each. The actions below are chosen from the readiness alone.
        EXPECT_EQ(AgentCheckCopy::status(c.agent, c.readiness), QString::fromUtf8(c.status)) << c.name;
        EXPECT_EQ(actionNames(AgentCheckCopy::actions(c.readiness)), c.actions) << c.name;
    }
}

TEST(AgentCheckCopy, ButtonsHaveTheirTitles) {
    const QStringList titles = {"Copy install command", "Open guide", "Sign in", "Check again"};
    QStringList got;
    // The order of allAgentActions is part of the check: titles and raw names are both compared by
    // position.
    for (AgentAction action : allAgentActions) got << actionTitle(action);
    EXPECT_EQ(got, titles);
    EXPECT_EQ(actionNames({allAgentActions.begin(), allAgentActions.end()}),
              (QStringList{"copyInstall", "openGuide", "signIn", "checkAgain"}));
}

// The install lines are texts to show and copy: nothing here or in the row's buttons runs them (the Claude Code
// line downloads a script and pipes it into bash).
TEST(AgentCheckCopy, InstallLinesAreOnlyTextAndOnePerAgent) {
    EXPECT_EQ(AgentCheckCopy::installCommand(AgentKind::claude), "curl -fsSL https://claude.ai/install.sh | bash");
    EXPECT_EQ(AgentCheckCopy::installCommand(AgentKind::codex), "npm install -g @openai/codex");
    // A plain shell has neither an install command nor, below, a guide link.
    EXPECT_EQ(AgentCheckCopy::installCommand(AgentKind::zsh), std::nullopt);
    // A missing agent is offered copying and reading, never running.
    EXPECT_EQ(AgentCheckCopy::actions(AgentReadiness::notInstalled),
              (QList<AgentAction>{AgentAction::copyInstall, AgentAction::openGuide}));

    for (AgentKind agent : {AgentKind::claude, AgentKind::codex}) {
        const std::optional<QUrl> link = AgentCheckCopy::guideLink(agent);
        // Must stop here when there is no link, because the next lines dereference it.
        ASSERT_TRUE(link.has_value()) << rawValue(agent).toStdString();
        EXPECT_TRUE(link->isValid()) << rawValue(agent).toStdString();
        EXPECT_EQ(link->scheme(), "https") << rawValue(agent).toStdString();
    }
    EXPECT_EQ(AgentCheckCopy::guideLink(AgentKind::zsh), std::nullopt);
}
