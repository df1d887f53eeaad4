/*
 * Checks how an agent, an intent, a permission mode and a context become a launch: which program
 * is run, with which arguments, environment and working folder. The fixture puts recording scripts
 * first on the search path, starts the finished launch in a real pseudo-terminal and reads back
 * what the script received, so both the description and its arrival in the child are covered.
 * Other tests call the environment, lookup, quoting and auto-approve functions directly. A
 * recording is overwritten by the next run, so it has to be read after the run it belongs to and
 * before another.
 */
#include "CobaltineKit/Agents/AgentLauncher.h"
#include "CobaltineKit/Pty/PTYProcess.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <future>

using namespace std::chrono_literals;
using namespace cobaltine;

namespace {

// Fixed so that the exact text handed to a child can be compared; that text has no braces and is
// in upper case.
const QUuid kConsoleId = QUuid::fromString(QStringLiteral("{6f1c2a3b-4d5e-4f60-8a9b-0c1d2e3f4a5b}"));

// A temporary search path holding fake `claude` and `codex` programs that record their arguments,
// environment and locale into RECORD_DIR.
class FakeAgents : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // A fatal failure inside a helper only leaves the helper. The wrapper makes SetUp stop as
        // well, and the test body is then not run on half-built folders.
        ASSERT_NO_FATAL_FAILURE(testsupport::makeFolders(dir.path(), {"bin", "record", "project"}));
        for (const char* name : {"claude", "codex"}) {
            // Arguments and variables are written with a zero byte after each, since either may
            // hold spaces or line breaks but never a zero byte. The script works only if
            // RECORD_DIR gets through to the child and the search path also leads to `env` and
            // `locale`. Its exit code is that of the last command.
            ASSERT_NO_FATAL_FAILURE(testsupport::writeScript(dir.filePath(QStringLiteral("bin/") + QLatin1String(name)),
                                                             "printf '%s\\0' \"$@\" > \"$RECORD_DIR/args\"\n"
                                                             "env -0 > \"$RECORD_DIR/env\"\n"
                                                             "locale charmap > \"$RECORD_DIR/charmap\"\n"));
        }
    }

    LaunchContext context() const {
        LaunchContext c;
        c.consoleId = kConsoleId;
        // The space is deliberate input: the name has to reach the child as one argument.
        c.name = QStringLiteral("Claude 2");
        c.cwd = dir.filePath(QStringLiteral("project"));
        // Neither the socket, its folder nor the settings file is created. The launcher only
        // passes these paths on, and a non-empty socket path is what turns the relay on.
        c.socketPath = dir.filePath(QStringLiteral("run/tq.sock"));
        c.claudeSettingsPath = dir.filePath(QStringLiteral("tq-claude-settings.json"));
        c.baseEnvironment = {{QStringLiteral("HOME"), dir.path()},
                             {QStringLiteral("RECORD_DIR"), dir.filePath(QStringLiteral("record"))}};
        // The fakes come first, so an agent really installed on the machine is not picked up; the
        // system folders follow for the tools the scripts call.
        c.searchPath = dir.filePath(QStringLiteral("bin")) + QStringLiteral(":/usr/bin:/bin");
        c.loginShell = QStringLiteral("/bin/bash");
        return c;
    }

    // Starts the launch in a real pseudo-terminal and waits for its exit code.
    int run(const LaunchSpec& spec) {
        // Shared with the exit callback. After a time-out this function returns while the callback
        // may still be to come, and a promise on the stack would be gone by then.
        auto exited = std::make_shared<std::promise<int>>();
        std::future<int> code = exited->get_future();
        auto handle = PTYProcess::spawn(
            spec, {80, 24}, [](QByteArrayView) {}, [exited](int exitCode) { exited->set_value(exitCode); });
        // Returning -1 makes a hanging child an ordinary failure in the callers, which expect 0,
        // where waiting without a limit would stall the whole run.
        if (code.wait_for(15s) != std::future_status::ready) {
            handle->kill9();
            return -1;
        }
        return code.get();
    }

    QStringList recordedArguments() const {
        QStringList result;
        // Splitting at the zero bytes gives one item too many, as the last argument is also
        // followed by one: two arguments, "a" and "b", give "a", "b" and "".
        for (const QByteArray& item : read(QStringLiteral("args")).split('\0')) result << QString::fromUtf8(item);
        result.removeLast();  // after the final terminator
        return result;
    }
    Environment recordedEnvironment() const {
        Environment result;
        for (const QByteArray& entry : read(QStringLiteral("env")).split('\0')) {
            const qsizetype equals = entry.indexOf('=');
            // Only the first "=" divides name from value, so "A=b=c" keeps "b=c" as its value. The
            // empty item after the last zero byte has no "=", gives -1 and is skipped.
            if (equals > 0)
                result.insert(QString::fromUtf8(entry.left(equals)), QString::fromUtf8(entry.mid(equals + 1)));
        }
        return result;
    }
    QByteArray read(const QString& name) const {
        return testsupport::readBytes(dir.filePath(QStringLiteral("record/") + name));
    }

    QTemporaryDir dir;
};

}  // namespace

TEST_F(FakeAgents, ArgumentListsForEveryIntent) {
    const LaunchContext c = context();
    const QStringList settings{QStringLiteral("--settings"), c.claudeSettingsPath};
    const QStringList name{QStringLiteral("-n"), QStringLiteral("Claude 2")};
    // Taken from the code under test to keep the table short, which by itself would accept any
    // content; the comparison after the loop therefore spells the list out.
    const QStringList codexTail = AgentLauncher::codexConfigOverrides;
    struct Case {
        AgentKind agent;
        LaunchIntent intent;
        std::optional<PermissionMode> mode;
        bool relay;
        QStringList expected;
    };
    // For claude the order is fixed: session options, name, settings, permission mode, with each
    // part left out when it has no value. A fork resumes the source and names the new session as
    // well. For codex only a resume adds anything in front; the id of a fresh start, a fork's ids
    // and the plan mode leave no trace, and of the modes tried only bypassPermissions adds an
    // option.
    const Case cases[] = {
        {AgentKind::claude, LaunchIntent::fresh(), std::nullopt, true, name + settings},
        {AgentKind::claude, LaunchIntent::fresh(QStringLiteral("new-1")), PermissionMode::plan, true,
         QStringList{QStringLiteral("--session-id"), QStringLiteral("new-1")} + name + settings +
             QStringList{QStringLiteral("--permission-mode"), QStringLiteral("plan")}},
        {AgentKind::claude, LaunchIntent::resume(QStringLiteral("old-1")), PermissionMode::autoMode, true,
         QStringList{QStringLiteral("--resume"), QStringLiteral("old-1")} + name + settings +
             QStringList{QStringLiteral("--permission-mode"), QStringLiteral("auto")}},
        {AgentKind::claude, LaunchIntent::fork(QStringLiteral("src-1"), QStringLiteral("new-2")),
         PermissionMode::acceptEdits, true,
         QStringList{QStringLiteral("--resume"), QStringLiteral("src-1"), QStringLiteral("--fork-session"),
                     QStringLiteral("--session-id"), QStringLiteral("new-2")} +
             name + settings + QStringList{QStringLiteral("--permission-mode"), QStringLiteral("acceptEdits")}},
        // Without a relay (practice board) the generated settings are not passed.
        {AgentKind::claude, LaunchIntent::fresh(), PermissionMode::bypassPermissions, false,
         name + QStringList{QStringLiteral("--permission-mode"), QStringLiteral("bypassPermissions")}},
        {AgentKind::claude, LaunchIntent::fresh(), PermissionMode::defaultMode, true,
         name + settings + QStringList{QStringLiteral("--permission-mode"), QStringLiteral("default")}},
        {AgentKind::codex, LaunchIntent::fresh(QStringLiteral("ignored")), PermissionMode::plan, true, codexTail},
        {AgentKind::codex, LaunchIntent::resume(QStringLiteral("thread-9")), std::nullopt, true,
         QStringList{QStringLiteral("resume"), QStringLiteral("thread-9")} + codexTail},
        {AgentKind::codex, LaunchIntent::fork(QStringLiteral("a"), QStringLiteral("b")), std::nullopt, true, codexTail},
        {AgentKind::codex, LaunchIntent::fresh(), PermissionMode::bypassPermissions, true,
         codexTail + QStringList{QStringLiteral("--dangerously-bypass-approvals-and-sandbox")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE((k.expected.join(QLatin1Char(' '))).toStdString());
        LaunchContext ctx = c;
        // Clearing the socket path alone is enough to drop the settings option, although
        // claudeSettingsPath stays set. It is done on a copy, so the next case has its relay back.
        if (!k.relay) ctx.socketPath.clear();
        const LaunchSpec spec = AgentLauncher::spec(k.agent, k.intent, k.mode, ctx);
        const QString program = k.agent == AgentKind::claude ? QStringLiteral("claude") : QStringLiteral("codex");
        EXPECT_EQ(spec.executable, dir.filePath(QStringLiteral("bin/") + program));
        EXPECT_EQ(spec.arguments, k.expected);
        EXPECT_EQ(spec.cwd, ctx.cwd);
        // Has to stop the test on failure: the files of the previous case are still in the record
        // folder and would be compared as if they belonged to this one.
        ASSERT_EQ(run(spec), 0);
        EXPECT_EQ(recordedArguments(), k.expected);
    }
    EXPECT_EQ(codexTail, (QStringList{QStringLiteral("-c"), QStringLiteral("check_for_update_on_startup=false"),
                                      QStringLiteral("-c"), QStringLiteral("tui.notifications=true"),
                                      QStringLiteral("-c"), QStringLiteral("tui.notification_method=\"osc9\""),
                                      QStringLiteral("-c"), QStringLiteral("tui.notification_condition=\"always\"")}));
}

TEST_F(FakeAgents, InheritedSecretsNeverReachAChild) {
    LaunchContext c = context();
    // CLAUDECODE marks an environment inherited from inside a claude session, so variables such as
    // GIT_EDITOR and TRACEPARENT have to go along with the credentials. The old socket and status
    // line must be replaced or removed, and KEEP_ME shows that ordinary variables survive.
    c.baseEnvironment.insert({
        {QStringLiteral("CLAUDECODE"), QStringLiteral("1")},
        {QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-inherited")},
        {QStringLiteral("ANTHROPIC_AUTH_TOKEN"), QStringLiteral("auth-inherited")},
        {QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN"), QStringLiteral("oat-inherited")},
        {QStringLiteral("CLAUDE_CODE_ENTRYPOINT"), QStringLiteral("cli")},
        {QStringLiteral("CLAUDE_CODE_MESSAGING_TOKEN"), QStringLiteral("msg-inherited")},
        {QStringLiteral("CLAUDE_AGENT_SDK_VERSION"), QStringLiteral("1")},
        {QStringLiteral("GIT_EDITOR"), QStringLiteral("true")},
        {QStringLiteral("AI_AGENT"), QStringLiteral("claude-code/2")},
        {QStringLiteral("TRACEPARENT"), QStringLiteral("00-abc")},
        {QStringLiteral("COBALTINE_SOCKET"), QStringLiteral("/old/socket")},
        {QStringLiteral("COBALTINE_STATUSLINE_COMMAND"), QStringLiteral("old-status")},
        {QStringLiteral("KEEP_ME"), QStringLiteral("kept")},
    });
    c.claudeOAuthToken = QStringLiteral("oat-account");
    c.statusLineCommand = QStringLiteral("~/bin/status --fast");

    const QString consoleId = QStringLiteral("6F1C2A3B-4D5E-4F60-8A9B-0C1D2E3F4A5B");
    // The whole environment is compared, not single names, so one variable too many fails the test
    // just as a missing one does.
    const Environment common{{QStringLiteral("HOME"), dir.path()},
                             {QStringLiteral("RECORD_DIR"), dir.filePath(QStringLiteral("record"))},
                             {QStringLiteral("KEEP_ME"), QStringLiteral("kept")},
                             {QStringLiteral("PATH"), c.searchPath},
                             {QStringLiteral("TERM"), QStringLiteral("xterm-256color")},
                             {QStringLiteral("COLORTERM"), QStringLiteral("truecolor")},
                             {QStringLiteral("LANG"), AgentLauncher::defaultLocale()},
                             {QStringLiteral("COBALTINE_CONSOLE_ID"), consoleId},
                             {QStringLiteral("COBALTINE_SOCKET"), c.socketPath}};

    ASSERT_EQ(run(AgentLauncher::spec(AgentKind::claude, LaunchIntent::fresh(), std::nullopt, c)), 0);
    Environment claude = recordedEnvironment();
    claude.remove(QStringLiteral("PWD"));  // the shell's own
    Environment expectedClaude = common;
    // The account's token takes the place of "oat-inherited" under the same name; the value, not
    // just the presence, tells the two apart.
    expectedClaude.insert(QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN"), QStringLiteral("oat-account"));
    expectedClaude.insert(QStringLiteral("COBALTINE_STATUSLINE_COMMAND"), QStringLiteral("~/bin/status --fast"));
    EXPECT_EQ(claude, expectedClaude);
    // Shows that the default locale exists on this machine and is in force in the child; a LANG
    // naming an unknown locale would make the tool report a plain ASCII set.
    EXPECT_EQ(read(QStringLiteral("charmap")).trimmed(), "UTF-8");

    ASSERT_EQ(run(AgentLauncher::spec(AgentKind::codex, LaunchIntent::fresh(), std::nullopt, c)), 0);
    Environment codex = recordedEnvironment();
    codex.remove(QStringLiteral("PWD"));
    EXPECT_EQ(codex, common);  // neither the token nor the status-line command, inherited or not

    // Without an account token the inherited one is gone too.
    c.claudeOAuthToken.reset();
    ASSERT_EQ(run(AgentLauncher::spec(AgentKind::claude, LaunchIntent::fresh(), std::nullopt, c)), 0);
    EXPECT_FALSE(recordedEnvironment().contains(QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN")));
}

TEST(AgentLauncher, ConditionalVariablesStayOutsideAClaudeSessionAndLangIsKept) {
    // Socket path and search path stay empty, and nothing is started: the result of environment()
    // is examined directly.
    LaunchContext c;
    c.consoleId = kConsoleId;
    c.baseEnvironment = {{QStringLiteral("GIT_EDITOR"), QStringLiteral("true")},
                         {QStringLiteral("AI_AGENT"), QStringLiteral("claude-code/2")},
                         {QStringLiteral("TRACEPARENT"), QStringLiteral("00-abc")},
                         {QStringLiteral("ANTHROPIC_BASE_URL"), QStringLiteral("https://proxy")},
                         {QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("sk-inherited")},
                         {QStringLiteral("CLAUDE_CODE_SESSION_ID"), QStringLiteral("s")},
                         {QStringLiteral("LANG"), QStringLiteral("C")},
                         {QStringLiteral("PATH"), QStringLiteral("/inherited")},
                         {QStringLiteral("COBALTINE_SOCKET"), QStringLiteral("/old")},
                         {QStringLiteral("COBALTINE_STATUSLINE_COMMAND"), QStringLiteral("old")}};
    c.statusLineCommand = QStringLiteral("status");  // no relay: not passed
    const Environment env = AgentLauncher::environment(AgentKind::claude, c);
    EXPECT_EQ(env.value(QStringLiteral("GIT_EDITOR")), QStringLiteral("true"));
    EXPECT_EQ(env.value(QStringLiteral("AI_AGENT")), QStringLiteral("claude-code/2"));
    EXPECT_EQ(env.value(QStringLiteral("TRACEPARENT")), QStringLiteral("00-abc"));
    EXPECT_EQ(env.value(QStringLiteral("ANTHROPIC_BASE_URL")), QStringLiteral("https://proxy"));
    EXPECT_EQ(env.value(QStringLiteral("LANG")), QStringLiteral("C"));
    EXPECT_EQ(env.value(QStringLiteral("PATH")), QStringLiteral("/inherited"));  // empty search path
    // From here on, the variables that go even outside a session: the key, the session id and this
    // program's own old values. With no relay, the status-line command given above is not passed
    // either.
    EXPECT_FALSE(env.contains(QStringLiteral("ANTHROPIC_API_KEY")));
    EXPECT_FALSE(env.contains(QStringLiteral("CLAUDE_CODE_SESSION_ID")));
    EXPECT_FALSE(env.contains(QStringLiteral("COBALTINE_SOCKET")));
    EXPECT_FALSE(env.contains(QStringLiteral("COBALTINE_STATUSLINE_COMMAND")));

    // Started from inside Claude Code, the session's own markers go.
    c.baseEnvironment.insert(QStringLiteral("CLAUDECODE"), QStringLiteral("1"));
    // For AI_AGENT the value decides, not only the session: "claude-code/2" was removed in the
    // full run above, while a value set by some other tool has to stay.
    c.baseEnvironment.insert(QStringLiteral("AI_AGENT"), QStringLiteral("other"));
    const Environment inside = AgentLauncher::environment(AgentKind::claude, c);
    EXPECT_FALSE(inside.contains(QStringLiteral("GIT_EDITOR")));
    EXPECT_FALSE(inside.contains(QStringLiteral("TRACEPARENT")));
    // Kept a moment ago with the same value; the only relevant change is CLAUDECODE, which makes
    // it count as the session's own.
    EXPECT_FALSE(inside.contains(QStringLiteral("ANTHROPIC_BASE_URL")));
    EXPECT_FALSE(inside.contains(QStringLiteral("CLAUDECODE")));
    EXPECT_EQ(inside.value(QStringLiteral("AI_AGENT")), QStringLiteral("other"));
}

TEST_F(FakeAgents, ShellConsoleRunsTheLoginShellWithoutLookup) {
    LaunchContext c = context();
    // With no folders to search, a launch that still succeeds shows that the shell is taken as
    // given.
    c.searchPath.clear();
    const LaunchSpec spec = AgentLauncher::spec(AgentKind::zsh, LaunchIntent::fresh(), std::nullopt, c);
    EXPECT_EQ(spec.executable, QStringLiteral("/bin/bash"));
    EXPECT_EQ(spec.arguments, QStringList{QStringLiteral("-l")});
    EXPECT_FALSE(spec.environment.contains(QStringLiteral("CLAUDE_CODE_OAUTH_TOKEN")));

    // Without a shell given, the user's own.
    c.loginShell.clear();
    // The fallback reads SHELL from the environment in the context, so the shell of whoever runs
    // the tests plays no part.
    c.baseEnvironment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
    EXPECT_EQ(AgentLauncher::spec(AgentKind::zsh, LaunchIntent::fresh(), std::nullopt, c).executable,
              QStringLiteral("/bin/sh"));

    auto exited = std::make_shared<std::promise<int>>();
    std::future<int> code = exited->get_future();
    // Starts the first launch, /bin/bash, not the fallback just checked. The fixture's run() is no
    // use here, because the handle is needed to type into the terminal.
    auto handle = PTYProcess::spawn(
        spec, {80, 24}, [](QByteArrayView) {}, [exited](int e) { exited->set_value(e); });
    handle->write("exit 7\n");
    // Must come before get(), which would block for good if the shell never ended.
    ASSERT_EQ(code.wait_for(15s), std::future_status::ready);
    EXPECT_EQ(code.get(), 7);
}

TEST_F(FakeAgents, MissingAgentIsNotFound) {
    LaunchContext c = context();
    c.searchPath.clear();  // a plain name is then never found
    try {
        AgentLauncher::spec(AgentKind::claude, LaunchIntent::fresh(), std::nullopt, c);
        FAIL() << "expected notFound";
    } catch (const LaunchError& error) {
        // The error carries the name that was looked for. In the last case below it is the full
        // configured path, so a wrong setting can be recognised from the error.
        EXPECT_EQ(error, LaunchError::notFound(QStringLiteral("claude")));
    }
    // A program setting that is a path is found without any search path.
    c.codexBinary = dir.filePath(QStringLiteral("bin/codex"));
    EXPECT_EQ(AgentLauncher::spec(AgentKind::codex, LaunchIntent::fresh(), std::nullopt, c).executable, c.codexBinary);
    c.codexBinary = dir.filePath(QStringLiteral("bin/none"));
    try {
        AgentLauncher::spec(AgentKind::codex, LaunchIntent::fresh(), std::nullopt, c);
        FAIL() << "expected notFound";
    } catch (const LaunchError& error) {
        EXPECT_EQ(error, LaunchError::notFound(c.codexBinary));
    }
}

TEST_F(FakeAgents, ResolveSearchesAbsoluteAndHomeEntriesOnly) {
    const QString root = dir.path();
    QDir(root).mkpath(QStringLiteral("home/bin"));
    QDir(root).mkpath(QStringLiteral("rel/bin"));
    QDir(root).mkpath(QStringLiteral("dirs/tool"));  // a folder named like the program
    QDir(root).mkpath(QStringLiteral("plain"));
    // Writes a script and adds the owner's execute right only on request. The ASSERT inside leaves
    // just the lambda, not the test.
    auto makeTool = [&](const QString& path, bool executable) {
        QFile file(root + QLatin1Char('/') + path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    };
    makeTool(QStringLiteral("home/bin/tool"), true);
    makeTool(QStringLiteral("rel/bin/tool"), true);
    makeTool(QStringLiteral("plain/tool"), false);

    // HOME and the current folder belong to the whole process, so both are kept and put back at
    // the end. The checks in between use EXPECT, which carries on after a failure, so the
    // restoring lines are still reached.
    const QByteArray oldHome = qgetenv("HOME");
    const QString oldCwd = QDir::currentPath();
    qputenv("HOME", QFile::encodeName(root + QStringLiteral("/home")));
    // From here the relative entry "bin" would lead to rel/bin/tool, a file that can be run. Not
    // finding it therefore shows that relative entries are skipped, not that they were empty.
    QDir::setCurrent(root + QStringLiteral("/rel"));
    const QString dirs = root + QStringLiteral("/dirs");
    const QString plain = root + QStringLiteral("/plain");
    // Walks through one entry after another: "bin" is relative, dirs/tool is a folder, the empty
    // entry between the two colons is not taken as the current folder, and only "~/bin" yields a
    // program.
    EXPECT_EQ(AgentLauncher::resolve(QStringLiteral("tool"), QStringLiteral("bin:") + dirs + QStringLiteral("::~/bin")),
              root + QStringLiteral("/home/bin/tool"));
    // Without the home entry nothing is left: the last folder does hold a file named tool, but
    // without the right to run it.
    EXPECT_EQ(AgentLauncher::resolve(QStringLiteral("tool"), QStringLiteral("bin:") + dirs + QLatin1Char(':') + plain),
              std::nullopt);
    EXPECT_EQ(AgentLauncher::resolve(root + QStringLiteral("/rel/bin/tool"), QString()),
              root + QStringLiteral("/rel/bin/tool"));
    // Giving a full path skips the search but not the test of what is there; a folder is still no
    // program.
    EXPECT_EQ(AgentLauncher::resolve(root + QStringLiteral("/dirs/tool"), QStringLiteral("/usr/bin")), std::nullopt);
    EXPECT_EQ(AgentLauncher::resolve(QStringLiteral("~/bin/tool"), QString()),
              std::nullopt);  // "~" in a path is literal
    qputenv("HOME", oldHome);
    QDir::setCurrent(oldCwd);
}

TEST(AgentLauncher, ShellQuoteAndAutoApprove) {
    // Nothing can be escaped inside single quotes, so the quotation is closed, an escaped quote is
    // added and a new one is opened: it's becomes 'it'\''s'. The backslash is doubled here only
    // for the C++ literal.
    EXPECT_EQ(AgentLauncher::shellQuote(QStringLiteral("/Users/me/it's here")),
              QStringLiteral("'/Users/me/it'\\''s here'"));
    // Empty text still needs a pair of quotes, or the argument would vanish from the command line.
    EXPECT_EQ(AgentLauncher::shellQuote(QString()), QStringLiteral("''"));

    using E = AutoApprove::Effective;
    // The second member says whether the mode was lowered. Bypassing without leave becomes the
    // default mode and true; with leave it stays and gives false.
    EXPECT_EQ(AutoApprove::effectiveMode(PermissionMode::bypassPermissions, false),
              (E{PermissionMode::defaultMode, true}));
    EXPECT_EQ(AutoApprove::effectiveMode(PermissionMode::bypassPermissions, true),
              (E{PermissionMode::bypassPermissions, false}));
    EXPECT_EQ(AutoApprove::effectiveMode(PermissionMode::plan, false), (E{PermissionMode::plan, false}));
    // No mode stays no mode; it is not turned into the default one, so no permission option is
    // added to the arguments.
    EXPECT_EQ(AutoApprove::effectiveMode(std::nullopt, false), (E{std::nullopt, false}));
    EXPECT_TRUE(AutoApprove::requiresPermission(PermissionMode::bypassPermissions));
    // Despite its name, autoMode does not fall under the auto-approve setting.
    EXPECT_FALSE(AutoApprove::requiresPermission(PermissionMode::autoMode));
    EXPECT_EQ(AutoApprove::notice, QStringLiteral("Auto-approve is off in Settings — started without it."));
}
