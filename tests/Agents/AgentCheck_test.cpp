/*
 * Checks how an agent's sign-in state is found out and how its sign-in command is built. The path
 * under test looks the agent's program up on a search path, runs its status command with a cleaned
 * environment and a time limit, and reads the exit code and printed text as one readiness value.
 * The earlier tests put a recorder in place of the running step or feed text straight to the
 * readers, so no agent starts. The later ones run real shell scripts, which brings in stream
 * order, output size, time limits and processes left behind.
 */
#include "CobaltineKit/Agents/AgentCheck.h"

#include "CobaltineKit/Agents/AgentLauncher.h"

#include "CobaltineKit/Agents/PipedChild.h"

#include "support/FakeAgentBin.h"
#include "support/Files.h"
#include "support/Mangle.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>

#include <chrono>
#include <thread>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

// Asks the password database rather than HOME, so the expected folder stays right whatever HOME
// the test process was started with. The account running the tests must have an entry there. The
// text is copied into the QString at once, because getpwuid hands out storage that a later call
// may overwrite.
QString passwdHome() { return QString::fromLocal8Bit(::getpwuid(::getuid())->pw_dir); }

std::string readinessText(AgentReadiness readiness) { return rawValue(readiness).toStdString(); }

// A runner that runs nothing: it keeps what it was asked and answers `answer`.
struct RecordingRunner {
    struct Call {
        QString executable;
        QStringList arguments;
        Environment environment;
        std::chrono::milliseconds limit{};
    };
    // Read when the runner is called, not when it is made, so it can be set before or after
    // runner().
    CommandResult answer;
    QList<Call> calls;

    // The returned function holds a pointer to this object: the recorder has to stay alive and in
    // place for as long as the runner may be called. Each call is appended before the answer goes
    // back, so an empty `calls` proves that nothing was asked to run.
    CommandRunner runner() {
        return [this](const QString& executable, const QStringList& arguments, const Environment& environment,
                      std::chrono::milliseconds limit) {
            calls.append({executable, arguments, environment, limit});
            return answer;
        };
    }
};

// The lines of `ps -eo pid,stat,args` that show one of `pids`, alive or defunct.
QStringList psLinesOf(const QList<qint64>& pids) {
    QProcess ps;
    // A process that has ended but was not collected still has its line here, with state Z. That
    // makes the list stricter than asking whether a process is running.
    ps.start(QStringLiteral("ps"), {QStringLiteral("-eo"), QStringLiteral("pid,stat,args")});
    // A failure comes back as a line of text, not as an empty list. The caller polls for
    // emptiness, and an unanswered `ps` must not pass for "no process left".
    if (!ps.waitForFinished(30'000)) return {QStringLiteral("ps did not answer")};
    QStringList lines;
    for (const QString& line : QString::fromUtf8(ps.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        bool number = false;
        // `ps` pads the number on the left, so the line is trimmed before its first field is
        // taken: "  812 Z sleep" gives 812. The heading line starts with a word, leaves `number`
        // false and is passed over.
        const qint64 pid = line.trimmed().section(' ', 0, 0).toLongLong(&number);
        if (number && pids.contains(pid)) lines << line.trimmed();
    }
    return lines;
}

}  // namespace

TEST(AgentCheck, SignInCommandRunsTheAgentsOwnLoginFromTheSearchPath) {
    testsupport::FakeAgentBin bin;
    ASSERT_TRUE(bin.isValid());
    const QString claude = bin.install("claude", "exit 0", false);
    const QString codex = bin.install("codex", "exit 0", false);
    // The folder that does not exist comes first, so every successful lookup here also shows that
    // the search goes on past it.
    const QString searchPath = "/nowhere:" + bin.binDir();
    const Environment home{{"HOME", "/home/someone"}};

    struct Case {
        const char* name;
        AgentKind agent;
        QString searchPath;
        // No value and an empty list mean different things: std::nullopt asks for the agent's own
        // login arguments, while an empty list starts the program with none at all.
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
        // Presence is compared before anything is dereferenced. After this line a missing launch
        // is known to be the expected one, so the `continue` below cannot hide a failure.
        ASSERT_EQ(launch.has_value(), c.executable.has_value()) << c.name;
        if (!launch) continue;
        EXPECT_EQ(launch->executable, *c.executable) << c.name;
        EXPECT_EQ(launch->arguments, c.expectedArguments) << c.name;
        // The working folder comes from HOME in the environment handed in, not from the test
        // process; /home/someone need not exist, since nothing is started.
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
    // Mixes the three kinds of variable the command has to tell apart: session markers and
    // credentials that must go, terminal settings and a PATH that must be replaced, and EDITOR,
    // which must come through untouched.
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
    // A HOME that is set but empty has to behave like one that is missing. Taken literally it
    // would give the launch an empty working folder.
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
        // PATH becomes the search path itself, so /usr/bin from the inherited value is gone and
        // what the login starts is looked up in the same folders as the login.
        EXPECT_EQ(env.value("PATH"), bin.binDir()) << c.name;
        EXPECT_EQ(env.value("TERM"), "xterm-256color") << c.name;
        EXPECT_EQ(env.value("COLORTERM"), "truecolor") << c.name;
        // An empty `lang` in the table stands for the default locale, which is asked for at run
        // time because it is not spelled out in this test. A LANG that was already set wins over
        // it.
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
    // A set variable settles the choice even when it leads nowhere. With TQ_CLAUDE_BIN empty or
    // naming a missing file there is no launch, although a working `claude` lies on the search
    // path in both cases; only an absent variable falls back to the plain name. A value with a
    // folder in it is used without the search path, a bare name is looked up there.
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
        // Both program settings are derived from the same environment that signInCommand received.
        // If the two ways of choosing a program drifted apart, a user could sign in with one
        // program and work with another.
        context.claudeBinary = AgentLauncher::program(AgentKind::claude, c.environment);
        context.codexBinary = AgentLauncher::program(AgentKind::codex, c.environment);
        try {
            // A console launch reports a missing program by throwing, where signInCommand returns
            // no value. When none is expected, "(none)" stands in as a path that no lookup can
            // produce, so a launch that wrongly succeeds fails this comparison; when one is
            // expected, a throw fails in the handler below.
            EXPECT_EQ(AgentLauncher::spec(c.agent, LaunchIntent::fresh(), std::nullopt, context).executable,
                      c.executable.value_or("(none)"))
                << c.name;
        } catch (const LaunchError&) {
            EXPECT_FALSE(c.executable) << c.name;
        }
    }
}

TEST(AgentCheck, CheckLooksTheAgentUpAndRunsItsStatusCommandWithTheCleanedEnvironment) {
    testsupport::FakeAgentBin bin;
    const QString claude = bin.install("claude", "exit 0", false);
    const QString codex = bin.install("codex", "exit 0", false);
    const QString searchPath = "/nowhere:" + bin.binDir();
    const Environment given{{"HOME", "/home/someone"},
                            {"PATH", "/usr/bin"},
                            {"CLAUDECODE", "1"},
                            {"CLAUDE_CODE_ENTRYPOINT", "cli"},
                            {"ANTHROPIC_API_KEY", "inherited"},
                            {"LANG", "C.UTF-8"}};
    // The expectation is built with the launcher's own cleaning, which ties the check to the same
    // rules as a console launch. PATH is then replaced, as the check has to do after cleaning.
    Environment expectedEnvironment = AgentLauncher::cleanEnvironment(given);
    expectedEnvironment.insert("PATH", searchPath);
    // Guards the expectation itself: if cleaning removed nothing, both sides of the later
    // comparison would still be equal and the test would prove nothing.
    ASSERT_FALSE(expectedEnvironment.contains("ANTHROPIC_API_KEY"));

    struct Case {
        const char* name;
        AgentKind agent;
        QString searchPath;
        AgentReadiness expected;
        QString executable;  // empty: nothing runs
        QStringList arguments;
    };
    const QList<Case> cases = {
        {"claude", AgentKind::claude, searchPath, AgentReadiness::notSignedIn, claude, {"auth", "status", "--json"}},
        {"codex", AgentKind::codex, searchPath, AgentReadiness::notSignedIn, codex, {"login", "status"}},
        {"the shell is ready without running anything", AgentKind::zsh, searchPath, AgentReadiness::ready, {}, {}},
        {"claude not on the search path", AgentKind::claude, "/nowhere:/bin", AgentReadiness::notInstalled, {}, {}},
        {"codex with no search path", AgentKind::codex, "", AgentReadiness::notInstalled, {}, {}},
    };
    for (const Case& c : cases) {
        RecordingRunner recording;
        // One answer serves both agents. The claude reading takes the object between the braces
        // and finds loggedIn false; the codex reading takes exit code 1 together with the words
        // "Not logged in". Both must arrive at notSignedIn, by separate routes.
        recording.answer = {1, R"({"loggedIn": false}
Not logged in)", false};
        const AgentReadiness readiness = AgentCheck::check(c.agent, c.searchPath, given, recording.runner(), 2500ms);
        EXPECT_EQ(readiness, c.expected) << c.name << ": " << readinessText(readiness);
        // The shell and the agents that were not found have to be decided without the runner. A
        // readiness value alone would not show that, so the recorder must be empty too.
        if (c.executable.isEmpty()) {
            EXPECT_TRUE(recording.calls.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(recording.calls.size(), 1) << c.name;
        const RecordingRunner::Call& call = recording.calls.front();
        EXPECT_EQ(call.executable, c.executable) << c.name;
        EXPECT_EQ(call.arguments, c.arguments) << c.name;
        // The line above compares with arguments written out in the table, this one with
        // statusArguments. Together they keep the public list and the command really run from
        // parting.
        EXPECT_EQ(call.arguments, AgentCheck::statusArguments(c.agent)) << c.name;
        EXPECT_EQ(call.environment, expectedEnvironment) << c.name;
        EXPECT_EQ(call.limit, 2500ms) << c.name;
    }
    EXPECT_TRUE(AgentCheck::statusArguments(AgentKind::zsh).isEmpty());
}

TEST(AgentCheck, ClaudeAnswersAreReadFromTheFirstBraceToTheLast) {
    struct Case {
        const char* name;
        QString output;
        AgentReadiness expected;
    };
    const QString subscription = AgentCheck::subscriptionAuthMethod;
    // The text from the first "{" to the last "}" is parsed as one object. In `note {x} {...}`
    // that stretch begins at `{x}` and is no valid JSON, and two objects in a row fail for the
    // same reason. In `[{"loggedIn": false}]` the brackets fall outside the stretch, so it reads
    // well. In "} {" the last closing brace stands before the first opening one, which leaves
    // nothing to parse. loggedIn must be a real boolean; once it is true, anything but the exact
    // subscription method counts as a key.
    const QList<Case> cases = {
        {"not signed in", R"({"loggedIn": false, "authMethod": "none"})", AgentReadiness::notSignedIn},
        {"signed in with the subscription", R"({"loggedIn": true, "authMethod": ")" + subscription + R"("})",
         AgentReadiness::ready},
        {"signed in with a key", R"({"loggedIn": true, "authMethod": "api_key"})", AgentReadiness::apiKey},
        {"signed in with a token", R"({"loggedIn": true, "authMethod": "oauth_token"})", AgentReadiness::apiKey},
        {"the method in other case", R"({"loggedIn": true, "authMethod": ")" + subscription.toUpper() + R"("})",
         AgentReadiness::apiKey},
        {"no method", R"({"loggedIn": true})", AgentReadiness::apiKey},
        {"a method that is not a string", R"({"loggedIn": true, "authMethod": 1})", AgentReadiness::apiKey},
        {"a warning before and a line after",
         "Warning: config is old\n{\n  \"loggedIn\": false\n}\nbye\n", AgentReadiness::notSignedIn},
        {"braces inside strings", R"(note {x} {"loggedIn": true, "authMethod": ")" + subscription + R"(", "n": "{"})",
         AgentReadiness::couldNotCheck},
        {"two objects", R"({"loggedIn": false} {"loggedIn": true})", AgentReadiness::couldNotCheck},
        {"loggedIn as a string", R"({"loggedIn": "true"})", AgentReadiness::couldNotCheck},
        {"loggedIn missing", R"({"authMethod": "api_key"})", AgentReadiness::couldNotCheck},
        {"loggedIn null", R"({"loggedIn": null})", AgentReadiness::couldNotCheck},
        {"no braces", "Not logged in. Run claude auth login to authenticate.", AgentReadiness::couldNotCheck},
        {"a closing brace first", "} {", AgentReadiness::couldNotCheck},
        {"an array inside", R"([{"loggedIn": false}])", AgentReadiness::notSignedIn},
        {"empty", "", AgentReadiness::couldNotCheck},
        {"a repaired byte in the text around", QString::fromUtf8("\xef\xbf\xbd {\"loggedIn\": false}"),
         AgentReadiness::notSignedIn},
    };
    for (const Case& c : cases) {
        const AgentReadiness got = AgentCheck::claudeReadiness(c.output);
        EXPECT_EQ(got, c.expected) << c.name << ": " << readinessText(got);
        // The exit code does not count, and a result is read the same way.
        for (int exitCode : {0, 1, -1})
            EXPECT_EQ(AgentCheck::readiness(AgentKind::claude, {exitCode, c.output, false}), c.expected) << c.name;
    }
}

// A status answer is outside input: mangled answers read as one of the outcomes, and a signed-in outcome only
// from text that still says so.
TEST(AgentCheck, MangledClaudeAnswersReadSafely) {
    // The starting text is valid and reads as ready, with a warning line around it, line breaks
    // inside and a null field, so that damage can fall on the frame, the names or the values.
    const QByteArray valid = "Warning: old config\n{\n  \"loggedIn\": true,\n  \"authMethod\": \"" +
                             AgentCheck::subscriptionAuthMethod.toUtf8() + "\",\n  \"email\": null\n}\n";
    // The fixed seed gives the same sequence of random numbers on each run, so the round number in
    // a failure message leads back to the same input.
    QRandomGenerator random(52);
    for (int round = 0; round < 3000; ++round) {
        const QByteArray bytes = testsupport::mangled(valid, random);
        const QString output = QString::fromUtf8(bytes);
        const AgentReadiness readiness = AgentCheck::claudeReadiness(output);
        const bool signedIn = readiness == AgentReadiness::ready || readiness == AgentReadiness::apiKey;
        // Written as "not A, or B", which means "if A then B": ready is allowed only while the
        // method's name is still in the text. The next two checks have the same form for "true"
        // and "false". They don't say which answer is right for a damaged text, only which answers
        // it cannot support.
        EXPECT_TRUE(readiness != AgentReadiness::ready || output.contains(AgentCheck::subscriptionAuthMethod))
            << round << " " << bytes.toStdString();
        EXPECT_TRUE(!signedIn || output.contains("true")) << round << " " << bytes.toStdString();
        EXPECT_TRUE(readiness != AgentReadiness::notSignedIn || output.contains("false"))
            << round << " " << bytes.toStdString();
        // Only a failed lookup may say that the agent is missing; text that was printed proves
        // that something ran.
        EXPECT_NE(readiness, AgentReadiness::notInstalled) << round;
    }
}

TEST(AgentCheck, CodexAnswersAreReadByExitCodeAndText) {
    struct Case {
        const char* name;
        int exitCode;
        QString output;
        AgentReadiness expected;
    };
    // Exit code and wording have to agree. "Not logged in" counts only with exit code 1, and the
    // two signed-in wordings only with exit code 0; a mixed pair such as exit 0 with "Not logged
    // in" is not settled in favour of either half. The words may follow a warning line, but upper
    // and lower case must match.
    const QList<Case> cases = {
        {"not logged in", 1, "Not logged in\n", AgentReadiness::notSignedIn},
        {"not logged in after a warning", 1,
         "WARNING: proceeding, even though we could not create PATH aliases\nNot logged in\n",
         AgentReadiness::notSignedIn},
        {"a failure saying something else", 1, "Error: boom\n", AgentReadiness::couldNotCheck},
        {"could not start", -1, "", AgentReadiness::couldNotCheck},
        {"ChatGPT", 0, "Logged in using ChatGPT\n", AgentReadiness::ready},
        {"an API key, older wording", 0, "Logged in using an API key - sk-***\n", AgentReadiness::apiKey},
        {"an API key, Codex 0.177", 0, "API key configured - sk-test-***-real\n", AgentReadiness::apiKey},
        {"exit 0 saying not logged in", 0, "Not logged in\n", AgentReadiness::couldNotCheck},
        {"exit 1 saying ChatGPT", 1, "Logged in using ChatGPT\n", AgentReadiness::couldNotCheck},
        {"exit 1 saying API key configured", 1, "API key configured\n", AgentReadiness::couldNotCheck},
        {"exit 0 saying nothing known", 0, "all good\n", AgentReadiness::couldNotCheck},
        {"other case", 0, "logged in using chatgpt\n", AgentReadiness::couldNotCheck},
    };
    for (const Case& c : cases) {
        const AgentReadiness got = AgentCheck::codexReadiness(c.exitCode, c.output);
        EXPECT_EQ(got, c.expected) << c.name << ": " << readinessText(got);
        EXPECT_EQ(AgentCheck::readiness(AgentKind::codex, {c.exitCode, c.output, false}), c.expected) << c.name;
        // Whatever it printed, a command stopped at its limit could not be checked.
        EXPECT_EQ(AgentCheck::readiness(AgentKind::codex, {-1, c.output, true}), AgentReadiness::couldNotCheck)
            << c.name;
    }
    // The same text without the time-out reads as notSignedIn, so the flag has to be looked at
    // before the text for this agent as well.
    EXPECT_EQ(AgentCheck::readiness(AgentKind::claude, {-1, R"({"loggedIn": false})", true}),
              AgentReadiness::couldNotCheck);
}

TEST(AgentCheck, RunGivesTheExitCodeAndBothStreamsInTheOrderWritten) {
    QTemporaryDir dir;
    const QString script = dir.filePath("command");
    struct Case {
        const char* name;
        QByteArray body;  // empty: `executable` as it is
        QString executable;
        QStringList arguments;
        Environment environment;
        CommandResult expected;
    };
    // The child gets nothing but this, and `cat` in one of the scripts is found only through it.
    const Environment plain{{"PATH", "/usr/bin:/bin"}};
    // Both streams end up in one text, in the order they were written. "$HOME" stays as it is
    // because no shell reads the arguments on the way. `cat` returns at once only because its
    // input is empty; with an open input it would sit there until the limit. A child ended by
    // signal 9 reports 9, not the 137 a shell would show, and a program that cannot be started
    // reports -1 with no text.
    const QList<Case> cases = {
        {"exits at once with nothing", "exit 3", script, {}, plain, {3, "", false}},
        {"output and error interleaved", "echo one; echo two >&2; echo three", script, {}, plain,
         {0, "one\ntwo\nthree\n", false}},
        {"arguments as given", R"(printf '[%s]' "$@")", script, {"a b", "", "$HOME"}, plain,
         {0, "[a b][][$HOME]", false}},
        {"input is the null device", "cat; echo end", script, {}, plain, {0, "end\n", false}},
        {"exactly the given environment", {}, "/usr/bin/env", {}, {{"ONLY", "this"}, {"AND", "that"}},
         {0, "AND=that\nONLY=this\n", false}},
        {"invalid UTF-8 is repaired", R"(printf 'a\377b')", script, {}, plain,
         {0, QString::fromUtf8("a\xef\xbf\xbd" "b"), false}},
        {"ended by a signal", "echo gone; kill -9 $$", script, {}, plain, {9, "gone\n", false}},
        {"a program that is not there", {}, dir.filePath("missing"), {}, plain, {-1, "", false}},
        {"a file that cannot run", {}, dir.filePath("plain"), {}, plain, {-1, "", false}},
    };
    testsupport::writeBytes(dir.filePath("plain"), "not a program");
    for (const Case& c : cases) {
        // The script is written anew at the same path for each case that has a body; the others
        // name a program of their own and leave the file alone.
        if (!c.body.isEmpty()) testsupport::writeScript(script, c.body);
        const CommandResult result = AgentCheck::run(c.executable, c.arguments, c.environment, 20s);
        EXPECT_EQ(result.exitCode, c.expected.exitCode) << c.name;
        EXPECT_EQ(result.output, c.expected.output) << c.name;
        EXPECT_EQ(result.timedOut, c.expected.timedOut) << c.name;
    }
}

// A child that prints without end must not block on a full pipe, and its output must not grow without end.
TEST(AgentCheck, RunKeepsTheFirstMebibyteWhileTheChildGoesOnWriting) {
    QTemporaryDir dir;
    const QString script = dir.filePath("chatty");
    // Writes 3 x 1048576 = 3145728 letters, far more than a pipe holds, then a line on the error
    // stream. Exit code 4 can only be reached if someone keeps reading after the kept part is
    // full; otherwise the script would block inside the first command.
    testsupport::writeScript(script, "head -c 3145728 /dev/zero | tr '\\0' 'a'; echo; echo done >&2; exit 4");
    const CommandResult result = AgentCheck::run(script, {}, {{"PATH", "/usr/bin:/bin"}}, 60s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.output.size(), AgentCheck::outputLimit);
    // All letters and no "done": the beginning is what is kept, and the late error line is dropped
    // with the rest. Each letter is one byte in UTF-8, so the size in characters equals the size
    // in bytes.
    EXPECT_EQ(result.output, QString(AgentCheck::outputLimit, 'a'));
}

// A status command that hangs is answered at its limit without waiting for it; its whole group is then ended
// (SIGTERM, SIGKILL 2 s later) and collected, so neither the command nor what it started lingers, alive or
// defunct.
TEST(AgentCheck, ACommandPastItsLimitTimesOutAtOnceAndLeavesNoProcessBehind) {
    struct Case {
        const char* name;
        // Goes in front of the script. An ignored signal stays ignored in the programs a shell
        // starts, so with the trap the sleeping child shrugs off SIGTERM as well, and only SIGKILL
        // can end the pair.
        QByteArray prologue;
    };
    const Case cases[] = {
        {"ends on SIGTERM", ""},
        {"ignores SIGTERM", "trap '' TERM\n"},
    };
    for (const Case& c : cases) {
        testsupport::FakeAgentBin bin;
        // A sleep nothing else runs, so no other process matches by chance.
        const QByteArray seconds = QByteArray::number(600 + QRandomGenerator::global()->bounded(1000));
        // The answer is printed first, so it is there when the limit strikes. The sleeper runs in
        // the background to have a number of its own to record, and `wait` keeps the shell alive
        // beside it; both then have to be ended.
        const QString codex = bin.install(
            "codex",
            c.prologue + "echo 'Not logged in'\nsleep " + seconds + " &\necho $! > \"$REC/sleeper\"\n" +
                "echo $$ > \"$REC/shell\"\nwait\n",
            false);
        const auto limit = 1500ms;
        const auto start = std::chrono::steady_clock::now();
        const CommandResult result = AgentCheck::run(codex, {"login", "status"}, {{"PATH", "/usr/bin:/bin"}}, limit);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(result.timedOut) << c.name;
        EXPECT_EQ(result.exitCode, -1) << c.name;
        EXPECT_EQ(result.output, "Not logged in\n") << c.name;
        EXPECT_GE(took, limit) << c.name;
        // With SIGTERM ignored, the child lives at least until the kill delay has passed, 1.5 s +
        // 2 s = 3.5 s after the start. An answer earlier than that cannot have waited for the
        // child's end.
        EXPECT_LT(took, limit + PipedChild::killDelay) << c.name << ": the answer did not wait for the child";
        EXPECT_EQ(AgentCheck::readiness(AgentKind::codex, result), AgentReadiness::couldNotCheck) << c.name;

        const qint64 shell = bin.recorded("shell").trimmed().toLongLong();
        const qint64 sleeper = bin.recorded("sleeper").trimmed().toLongLong();
        // A missing or empty record reads as 0, which no line of `ps` would match. The poll below
        // would then succeed at once without having looked for anything, so both numbers are made
        // sure of first.
        ASSERT_GT(shell, 0) << c.name;
        ASSERT_GT(sleeper, 0) << c.name;
        QStringList left;
        // Five seconds leave room for the two-second wait before SIGKILL and for collecting
        // afterwards. `left` lives outside the lambda so that the message can show the last lines
        // seen.
        EXPECT_TRUE(testsupport::pollUntil(
            [&] {
                left = psLinesOf({shell, sleeper});
                return left.isEmpty();
            },
            5s))
            << c.name << ": " << left.join(" | ").toStdString();
    }
}

// A status command may leave a helper running that keeps the output open: reading waits for the limit, but the
// command itself ended, so its answer counts.
TEST(AgentCheck, AnAnswerCountsWhenWhatTheCommandStartedKeepsTheOutputOpen) {
    testsupport::FakeAgentBin bin;
    // The helper inherits the script's output, so the reader sees no end of file when the script
    // exits with 1. It has to stop at the limit and still report that exit code, not a time-out.
    const QString codex = bin.install(
        "codex", "echo 'Not logged in'\n/bin/sleep 60 &\necho $! > \"$REC/helper\"\nexit 1", false);
    const CommandResult result = AgentCheck::run(codex, {"login", "status"}, {{"PATH", "/usr/bin:/bin"}}, 1500ms);
    const qint64 helper = bin.recorded("helper").trimmed().toLongLong();
    // The helper would otherwise sleep on for a minute after the test. The check for a positive
    // number matters: kill with 0 would signal the test's own process group.
    if (helper > 0) ::kill(pid_t(helper), SIGKILL);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output, "Not logged in\n");
    EXPECT_EQ(AgentCheck::readiness(AgentKind::codex, result), AgentReadiness::notSignedIn);
}

// Stub agents through the real runner: what the status commands may print, read end to end.
TEST(AgentCheck, StubAgentsAreReadEndToEnd) {
    testsupport::FakeAgentBin bin;
    // The check sets PATH to the search path: the stubs name every program by its path.
    const Environment environment{{"HOME", bin.root()}, {"PATH", "/usr/bin:/bin"}};
    struct Case {
        const char* name;
        AgentKind agent;
        QByteArray behaviour;
        AgentReadiness expected;
    };
    const QByteArray subscription = AgentCheck::subscriptionAuthMethod.toUtf8();
    // "Printed, then stayed" gives a perfectly readable answer and is refused only because the
    // command outlives the 1500 ms limit; `exec` turns the script itself into the sleeper. Two
    // objects are refused even when they say the same.
    const QList<Case> cases = {
        {"a warning line before the JSON", AgentKind::claude,
         "echo 'Warning: something' >&2\nprintf '{\\n  \"loggedIn\": true,\\n  \"authMethod\": \"" + subscription +
             "\"\\n}\\n'\necho after",
         AgentReadiness::ready},
        {"not signed in with a failing exit", AgentKind::claude, "echo '{\"loggedIn\": false}'; exit 1",
         AgentReadiness::notSignedIn},
        {"two JSON objects", AgentKind::claude, "echo '{\"loggedIn\": false}'; echo '{\"loggedIn\": false}'",
         AgentReadiness::couldNotCheck},
        {"loggedIn as a string", AgentKind::claude, "echo '{\"loggedIn\": \"true\"}'", AgentReadiness::couldNotCheck},
        {"printed, then stayed past the limit", AgentKind::claude, "echo '{\"loggedIn\": false}'; exec /bin/sleep 30",
         AgentReadiness::couldNotCheck},
        {"codex not logged in on its error stream", AgentKind::codex, "echo 'Not logged in' >&2; exit 1",
         AgentReadiness::notSignedIn},
        {"codex exit 0 with Not logged in", AgentKind::codex, "echo 'Not logged in'", AgentReadiness::couldNotCheck},
        {"codex on an API key", AgentKind::codex, "echo 'API key configured - sk-test-***-real'",
         AgentReadiness::apiKey},
        {"codex with ChatGPT", AgentKind::codex, "echo 'Logged in using ChatGPT'", AgentReadiness::ready},
    };
    for (const Case& c : cases) {
        bin.install(c.agent == AgentKind::claude ? "claude" : "codex", c.behaviour, false);
        const AgentReadiness got =
            AgentCheck::check(c.agent, bin.binDir(), environment, AgentCheck::defaultRunner(), 1500ms);
        EXPECT_EQ(got, c.expected) << c.name << ": " << readinessText(got);
        // The stub's own record of its arguments shows that the lookup found the stub and that the
        // status command, not a plain start, was run.
        EXPECT_EQ(bin.arguments(), AgentCheck::statusArguments(c.agent)) << c.name;
    }
}
