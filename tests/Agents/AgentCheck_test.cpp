#include "CobaltineKit/Agents/AgentCheck.h"

#include "CobaltineKit/Agents/AgentLauncher.h"

#include "support/FakeAgentBin.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

QString passwdHome() { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_dir); }

}  // namespace

TEST(AgentCheck, SignInCommandRunsTheAgentsOwnLoginFromTheSearchPath) {
    testsupport::FakeAgentBin bin;
    ASSERT_TRUE(bin.isValid());
    const QString claude = bin.install("claude", "exit 0", false);
    const QString codex = bin.install("codex", "exit 0", false);
    const QString searchPath = "/nowhere:" + bin.binDir();
    const Environment home{{"HOME", "/home/someone"}};

    struct Case {
        const char* name;
        AgentKind agent;
        QString searchPath;
        std::optional<QStringList> arguments;
        std::optional<QString> executable;  // none: no launch
        QStringList expectedArguments;
    };
    const QList<Case> cases = {
        {"claude signs in with auth login", AgentKind::claude, searchPath, std::nullopt, claude, {"auth", "login"}},
        {"codex signs in with login", AgentKind::codex, searchPath, std::nullopt, codex, {"login"}},
        {"given arguments replace the agent's own",
         AgentKind::claude,
         searchPath,
         QStringList{"setup-token"},
         claude,
         {"setup-token"}},
        {"an empty argument list is taken as given", AgentKind::claude, searchPath, QStringList{}, claude, {}},
        {"the shell has no sign-in", AgentKind::zsh, searchPath, std::nullopt, std::nullopt, {}},
        {"not on the search path", AgentKind::claude, "/nowhere:/bin", std::nullopt, std::nullopt, {}},
        {"an empty search path", AgentKind::codex, "", std::nullopt, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        const std::optional<LaunchSpec> launch = AgentCheck::signInCommand(c.agent, c.searchPath, home, c.arguments);
        ASSERT_EQ(launch.has_value(), c.executable.has_value()) << c.name;
        if (!launch) continue;
        EXPECT_EQ(launch->executable, *c.executable) << c.name;
        EXPECT_EQ(launch->arguments, c.expectedArguments) << c.name;
        EXPECT_EQ(launch->cwd, "/home/someone") << c.name;
    }
}

TEST(AgentCheck, SignInEnvironmentIsCleanedAndSetForATerminal) {
    testsupport::FakeAgentBin bin;
    bin.install("claude", "exit 0", false);
    struct Case {
        const char* name;
        Environment given;
        QString lang;  // empty: the locale the application gives children
        QString cwd;
    };
    const Environment inherited{{"HOME", "/home/someone"},
                                {"PATH", "/usr/bin"},
                                {"TERM", "dumb"},
                                {"CLAUDECODE", "1"},
                                {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                                {"CLAUDE_CODE_OAUTH_TOKEN", "inherited"},
                                {"ANTHROPIC_API_KEY", "inherited"},
                                {"EDITOR", "vi"}};
    Environment withLang = inherited;
    withLang.insert("LANG", "de_DE.UTF-8");
    Environment withoutHome = inherited;
    withoutHome.remove("HOME");
    Environment emptyHome = inherited;
    emptyHome.insert("HOME", "");
    const QList<Case> cases = {
        {"LANG added when missing", inherited, "", "/home/someone"},
        {"a LANG of the user's own is kept", withLang, "de_DE.UTF-8", "/home/someone"},
        {"no HOME: the user's home folder", withoutHome, "", passwdHome()},
        {"an empty HOME: the user's home folder", emptyHome, "", passwdHome()},
    };
    for (const Case& c : cases) {
        const std::optional<LaunchSpec> launch = AgentCheck::signInCommand(AgentKind::claude, bin.binDir(), c.given);
        ASSERT_TRUE(launch.has_value()) << c.name;
        const Environment& env = launch->environment;
        EXPECT_EQ(env.value("PATH"), bin.binDir()) << c.name;
        EXPECT_EQ(env.value("TERM"), "xterm-256color") << c.name;
        EXPECT_EQ(env.value("COLORTERM"), "truecolor") << c.name;
        EXPECT_EQ(env.value("LANG"), c.lang.isEmpty() ? AgentLauncher::defaultLocale() : c.lang) << c.name;
        EXPECT_EQ(env.value("EDITOR"), "vi") << c.name;
        for (const char* gone :
             {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CLAUDE_CODE_OAUTH_TOKEN", "ANTHROPIC_API_KEY"})
            EXPECT_FALSE(env.contains(gone)) << c.name << ": " << gone;
        EXPECT_EQ(launch->cwd, c.cwd) << c.name;
    }
}

TEST(AgentCheck, SignInRunsTheProgramConsolesRun) {
    testsupport::FakeAgentBin bin;
    ASSERT_TRUE(bin.isValid());
    const QString onPath = bin.install("claude", "exit 0", false);
    const QString named = bin.install("claude-nightly", "exit 0", false);
    const QString codexNamed = bin.install("codex-dev", "exit 0", false);
    struct Case {
        const char* name;
        AgentKind agent;
        Environment environment;
        QString searchPath;
        std::optional<QString> executable;
    };
    const QList<Case> cases = {
        {"TQ_CLAUDE_BIN as a path off the search path", AgentKind::claude, {{"TQ_CLAUDE_BIN", named}}, "/nowhere",
         named},
        {"TQ_CLAUDE_BIN as a name on the search path", AgentKind::claude, {{"TQ_CLAUDE_BIN", "claude-nightly"}},
         bin.binDir(), named},
        {"TQ_CODEX_BIN for codex", AgentKind::codex, {{"TQ_CODEX_BIN", codexNamed}}, "/nowhere", codexNamed},
        {"an empty TQ_CLAUDE_BIN names nothing", AgentKind::claude, {{"TQ_CLAUDE_BIN", ""}}, bin.binDir(), std::nullopt},
        {"without TQ_CLAUDE_BIN: claude on the search path", AgentKind::claude, {}, bin.binDir(), onPath},
        {"TQ_CLAUDE_BIN naming nothing", AgentKind::claude, {{"TQ_CLAUDE_BIN", "/nowhere/claude"}}, bin.binDir(),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<LaunchSpec> launch = AgentCheck::signInCommand(c.agent, c.searchPath, c.environment);
        ASSERT_EQ(launch.has_value(), c.executable.has_value()) << c.name;
        if (launch) {
            EXPECT_EQ(launch->executable, *c.executable) << c.name;
        }
        // A console of that agent starts the same program.
        LaunchContext context;
        context.searchPath = c.searchPath;
        context.claudeBinary = AgentLauncher::program(AgentKind::claude, c.environment);
        context.codexBinary = AgentLauncher::program(AgentKind::codex, c.environment);
        try {
            EXPECT_EQ(AgentLauncher::spec(c.agent, LaunchIntent::fresh(), std::nullopt, context).executable,
                      c.executable.value_or("(none)"))
                << c.name;
        } catch (const LaunchError&) {
            EXPECT_FALSE(c.executable) << c.name;
        }
    }
}
