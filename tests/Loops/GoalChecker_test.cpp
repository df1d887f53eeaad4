// Goal checks from outside: real login shells running real commands in a real project folder (bash, as on a
// stock system without zsh, and as anyone whose shell is neither gets), and fake agent programs for the judge.
#include "CobaltineKit/Loops/GoalChecker.h"

#include "support/FakeAgentBin.h"
#include "support/Files.h"
#include "support/LoopHost.h"
#include "support/Processes.h"
#include "support/QtPrinting.h"
#include "support/Wait.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>

#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::commandLineRuns;
using testsupport::FakeAgentBin;

namespace {

// Each test gets its own home and project folder, and a checker made by forUser() from a small
// fixed environment, so the home folder of whoever runs the tests plays no part.
class GoalCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp() skips the test body, so no command runs without a proper
        // folder.
        ASSERT_TRUE(m_home.isValid() && m_project.isValid());
        AgentRunner runner;
        // Two entries are planted: SHELL names a shell that is neither bash nor zsh, and
        // CLAUDE_CODE_ENTRYPOINT is a variable the command must not see, which the "no agent
        // session variables" case checks.
        runner.baseEnvironment = {{"PATH", "/usr/bin:/bin"},
                                  {"HOME", m_home.path()},
                                  {"LANG", "C.UTF-8"},
                                  {"SHELL", "/usr/bin/fish"},
                                  {"CLAUDE_CODE_ENTRYPOINT", "cli"}};
        m_checker = GoalChecker::forUser(runner);
    }
    // A default stop_token has no stop state, so a run without one can't be cancelled.
    GoalVerdict run(const QString& command, std::stop_token stop = {}) const {
        return m_checker.check(LoopGoal::commandPasses(command), m_project.path(), BrainAgent::claude, stop);
    }
    // A marker no other run on this machine shares, for finding this test's processes.
    static QString marker(const char* seconds) { return QStringLiteral("sleep %1.%2").arg(seconds).arg(getpid()); }

    QTemporaryDir m_home;
    QTemporaryDir m_project;
    GoalChecker m_checker;
};

}  // namespace

TEST_F(GoalCommands, AShellOtherThanBashOrZshGetsBash) {
    EXPECT_EQ(m_checker.shell, "/bin/bash");
    EXPECT_EQ(m_checker.commandTimeout, 600s);
    EXPECT_EQ(GoalChecker::forUser(AgentRunner{"", {{"SHELL", "/usr/bin/zsh"}}}).shell, "/usr/bin/zsh");
}

// Signals and exit statuses share one number: `kill -TERM $$` ends the shell itself, and the
// verdict says 15, not the 143 (128 + 15) a parent shell would show. The `read` case relies on
// standard input being at its end, so that it returns at once with an empty line.
TEST_F(GoalCommands, TheVerdictFollowsTheExitStatusAndTheLastLineOfOutput) {
    struct Case {
        const char* name;
        QString command;
        GoalVerdict verdict;
    };
    // The reason is the trimmed command in backticks, the status, and then the last output line if
    // there is one. `echo hi; echo; echo '  last  '` prints "hi", an empty line and "  last  ", so
    // ": last" is added. With empty lines only, the colon goes too. Vertical tab, form feed and
    // U+2028 also break lines, and the wide space after "last" is trimmed.
    const Case cases[] = {
        {"passes", "true", GoalVerdict::met("`true` succeeded")},
        {"no output", "exit 3", GoalVerdict::notMet("`exit 3` exited with 3")},
        {"last line trimmed", "echo hi; echo; echo '  last  '; exit 1",
         GoalVerdict::notMet("`echo hi; echo; echo '  last  '; exit 1` exited with 1: last")},
        {"only empty lines", "printf '\\n\\r\\n\\n'; exit 2", GoalVerdict::notMet("`printf '\\n\\r\\n\\n'; exit 2` exited with 2")},
        {"trimmed before it runs", "  \n exit 4 \t\n", GoalVerdict::notMet("`exit 4` exited with 4")},
        {"errors join the output", "echo out; echo oops >&2; exit 5", GoalVerdict::notMet("`echo out; echo oops >&2; exit 5` exited with 5: oops")},
        {"other line breaks and a wide space", "printf 'a\\vb\\fc\\342\\200\\250last\\343\\200\\200'; exit 1",
         GoalVerdict::notMet("`printf 'a\\vb\\fc\\342\\200\\250last\\343\\200\\200'; exit 1` exited with 1: last")},
        {"a signal is its number", "kill -TERM $$", GoalVerdict::notMet("`kill -TERM $$` exited with 15")},
        {"runs in the project folder", "test \"$PWD\" = \"" + QDir(m_project.path()).canonicalPath() + "\"",
         GoalVerdict::met("`test \"$PWD\" = \"" + QDir(m_project.path()).canonicalPath() + "\"` succeeded")},
        {"no agent session variables", "echo ${CLAUDE_CODE_ENTRYPOINT:-clean}; exit 1",
         GoalVerdict::notMet("`echo ${CLAUDE_CODE_ENTRYPOINT:-clean}; exit 1` exited with 1: clean")},
        {"nothing on standard input", "read line; echo \"got[$line]\"; exit 1",
         GoalVerdict::notMet("`read line; echo \"got[$line]\"; exit 1` exited with 1: got[]")},
        {"a secret's value is not kept", "echo deploy failed: GITHUB_TOKEN=ghp_0123 PORT=80; exit 1",
         GoalVerdict::notMet(
             "`echo deploy failed: GITHUB_TOKEN=ghp_0123 PORT=80; exit 1` exited with 1: deploy failed: "
             "GITHUB_TOKEN=<redacted> PORT=80")},
        {"empty", " \n\t ", GoalVerdict::failed("the goal command is empty")},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.command), c.verdict) << c.name;
}

TEST_F(GoalCommands, OnlyTheLast64KiBOfOutputAreKept) {
    // 200,000 bytes: a first line, then one line of x's far longer than what is kept.
    const GoalVerdict verdict = run("echo first; head -c 199994 /dev/zero | tr '\\0' x; exit 1");
    // Checked first and fatally, so a command that didn't run shows its short reason and not a
    // mismatch against a very long string.
    ASSERT_EQ(verdict.kind(), GoalVerdict::Kind::notMet) << verdict.reason().toStdString();
    const QString prefix = "`echo first; head -c 199994 /dev/zero | tr '\\0' x; exit 1` exited with 1: ";
    // The kept tail begins inside the line of x's, so "first" is gone and the count is exactly the
    // limit. The output has no closing line break; one would take a kept byte and leave one x
    // fewer.
    EXPECT_EQ(verdict.reason(), prefix + QString(GoalChecker::outputLimit, u'x'));
}

TEST_F(GoalCommands, ABackgroundJobHoldingTheOutputDoesNotHoldTheVerdict) {
    // With process id 4242 this is `sleep 30.4242`: the id becomes the fraction, which makes the
    // command line unique and leaves the duration at about 30 seconds.
    const QString job = marker("30");
    // The job inherits the shell's output and holds it open long after the shell has exited, so a
    // checker reading to the end of the output would wait for the sleep. Its process id goes to a
    // file in the project folder, the working folder, so that the test can end it.
    const QString command = "(" + job + " & echo $! > job.pid); exit 0";
    EXPECT_EQ(run(command), GoalVerdict::met("`" + command + "` succeeded"));
    EXPECT_TRUE(commandLineRuns(job));  // left running: it was the command's own doing
    const pid_t pid = pid_t(QString::fromUtf8(testsupport::readBytes(m_project.filePath("job.pid"))).trimmed().toInt());
    // toInt() gives 0 when the file is missing or holds no number, and kill() with 0 would hit the
    // test's own process group. This check must stay before the kill.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGKILL);
}

TEST_F(GoalCommands, AtTheTimeLimitTheWholeGroupEndsEvenWhenItIgnoresSigterm) {
    m_checker.commandTimeout = 2s;
    const QString job = marker("100");
    // A signal the shell ignores stays ignored in the programs it starts, so SIGTERM ends neither
    // the shell nor the sleep. The echo afterwards keeps the shell waiting as the parent of the
    // sleep, so there are two processes to end.
    const QString command = "trap '' TERM; " + job + "; echo never";
    const GoalVerdict verdict = run(command);
    EXPECT_EQ(verdict, GoalVerdict::failed("`" + command + "` took longer than the time limit"));
    // The sleep would last about 100 seconds and the limit is 2, so its absence means that it was
    // ended and did not run out.
    EXPECT_FALSE(commandLineRuns(job));
}

TEST_F(GoalCommands, ACancelledCheckStopsItsCommand) {
    const QString job = marker("101");
    std::stop_source stop;
    // check() blocks this thread, so another one asks for the stop, and it waits until the command
    // is seen running. An earlier request could be met before anything had started, and would
    // prove nothing about ending a process.
    std::thread canceller([&] {
        testsupport::pollUntil([&] { return commandLineRuns(job); }, 30s);
        stop.request_stop();
    });
    const GoalVerdict verdict = run(job, stop.get_token());
    // The thread uses `job` and `stop` by reference and must have ended before they go; destroying
    // a std::thread that is still joinable would end the whole program.
    canceller.join();
    EXPECT_EQ(verdict, GoalVerdict::failed("the goal check was cancelled"));
    EXPECT_FALSE(commandLineRuns(job));
}

TEST_F(GoalCommands, ACommandThatCannotStartSaysWhy) {
    struct Case {
        const char* name;
        QString shell;
        QString folder;
    };
    // A missing working folder and a missing shell end in the same system error, so both cases
    // expect the same words.
    const Case cases[] = {
        {"no such folder", "/bin/bash", m_project.path() + "/gone"},
        {"no such shell", "/nonexistent/zsh", m_project.path()},
    };
    for (const Case& c : cases) {
        // A copy, so the fixture's own checker keeps the shell forUser() chose.
        GoalChecker checker = m_checker;
        checker.shell = c.shell;
        EXPECT_EQ(checker.check(LoopGoal::commandPasses("true"), c.folder, BrainAgent::claude),
                  GoalVerdict::failed("couldn't start the goal command: No such file or directory"))
            << c.name;
    }
}

TEST_F(GoalCommands, NothingStartsOnThePracticeBoard) {
    m_checker.runner.allowsProcessExecution = false;
    const GoalVerdict practice = GoalVerdict::failed("Automation is unavailable on the practice board.");
    // The command would leave a file in the project folder. The verdict alone could come after a
    // start, so the missing file below is the proof that nothing ran.
    EXPECT_EQ(run("touch started"), practice);
    EXPECT_EQ(m_checker.check(LoopGoal::agentJudges("Done?"), m_project.path(), BrainAgent::codex), practice);
    EXPECT_FALSE(QFile::exists(m_project.path() + "/started"));
}

TEST(GoalCheckerText, LastLineAndRedaction) {
    struct Case {
        const char* name;
        QString text;
        QString shown;
    };
    // After an equals sign only the value goes, up to the next blank or the closing quote; after a
    // colon the rest of the line goes, which is why the JSON case loses its "n" and its brace.
    // `GITHUB_TOKEN= first` has no value right after the sign and stays, while `api_key = abc`,
    // with blanks on both sides, is redacted.
    const Case cases[] = {
        {"plain", "all good", "all good"},
        {"assignment", "API_KEY=sk-123 make", "API_KEY=<redacted> make"},
        {"lower case name", "password=hunter2", "password=<redacted>"},
        {"quoted value with spaces", "SECRET=\"a b c\" rest", "SECRET=<redacted> rest"},
        {"header to the end of the line", "Authorization: Bearer abc def\nnext", "Authorization: <redacted>\nnext"},
        {"json key", R"({"client_secret": "xyz", "n": 1})", R"({"client_secret": <redacted>)"},
        {"option", "--auth-token=abc --verbose", "--auth-token=<redacted> --verbose"},
        {"several", "A_TOKEN=1 B=2 C_KEY=3", "A_TOKEN=<redacted> B=2 C_KEY=<redacted>"},
        {"after an innocent colon", "url: http://x TOKEN=abc", "url: http://x TOKEN=<redacted>"},
        {"name without a value", "set GITHUB_TOKEN= first", "set GITHUB_TOKEN= first"},
        {"spaced assignment", "api_key = abc", "api_key = <redacted>"},
        {"not a secret", "PORT=8080 HOST: x", "PORT=8080 HOST: x"},
    };
    for (const Case& c : cases) EXPECT_EQ(GoalChecker::redacted(c.text), c.shown) << c.name;

    EXPECT_EQ(GoalChecker::lastOutputLine("a\nb  \u2003\n\n"), "b");
    // Only lines with nothing in them are skipped. A line of blanks counts as the last line and is
    // trimmed to nothing, so the result is empty and not "a".
    EXPECT_EQ(GoalChecker::lastOutputLine("a\n \u00a0 \n"), "");
    EXPECT_EQ(GoalChecker::lastOutputLine(""), "");
}

TEST(GoalCheckerText, NoSecretValueSurvivesInRandomOutput) {
    // A fixed seed: noise of every kind around assignments of secrets; the values never come through.
    QRandomGenerator random(4747);
    // Quotes, braces and separators can open or break off a value anywhere, and the lone surrogate
    // makes the text invalid UTF-16, which the redaction has to get through as well.
    const QStringList noise{"x", " ", "\t", "\n", "\r\n", "=", ":", "\"", "'", "{", "}", ",", "é", "🙂",
                            QString(QChar(0xD800)), "PORT=1", "url: http://h", "\u2028"};
    const QStringList names{"API_KEY", "github_token", "Authorization", "DB_PASSWORD", "AWS_SECRET_ACCESS_KEY"};
    for (int round = 0; round < 400; ++round) {
        QString text;
        QStringList values;
        const int pieces = random.bounded(30);
        for (int i = 0; i < pieces; ++i) {
            if (random.bounded(5) == 0) {
                // Built from round and piece, such as "v12q3", a form that appears in neither the
                // noise nor the names, so finding it in the result can only mean that a value came
                // through.
                const QString value = QStringLiteral("v%1q%2").arg(round).arg(i);
                values.append(value);
                // The blanks on both sides keep noise from growing into the name or the value.
                text += u' ' + names[random.bounded(names.size())] + (random.bounded(2) ? "=" : ": ") + value + u' ';
            } else {
                text += noise[random.bounded(noise.size())];
            }
        }
        const QString shown = GoalChecker::redacted(text);
        for (const QString& value : values) EXPECT_FALSE(shown.contains(value)) << text.toStdString();
        (void)GoalChecker::lastOutputLine(shown);
    }
}

namespace {

// Runs the judge against a fake agent program, so the whole way from the goal's question to the
// parsed verdict is covered without a model.
class GoalJudge : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bin.isValid() && m_project.isValid());
        m_checker.runner.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
        // The fake's folder comes first, so it is found before an agent installed in the system
        // folders.
        m_checker.runner.searchPath = m_bin.binDir() + ":/usr/bin:/bin";
        m_checker.shell = "/bin/bash";
    }
    // A claude that prints `printed` and exits with 0.
    GoalVerdict judgeWith(const QByteArray& printed, const QString& question = "Do all tests pass?") {
        // The answer is placed inside single quotes in a shell script, so it must not contain one
        // itself. Passing it through '%s' keeps printf from reading percent signs or backslashes
        // in it.
        m_bin.install("claude", "printf '%s' '" + printed + "'");
        return m_checker.check(LoopGoal::agentJudges(question), m_project.path(), BrainAgent::claude);
    }

    FakeAgentBin m_bin;
    QTemporaryDir m_project;
    GoalChecker m_checker;
};

}  // namespace

TEST_F(GoalJudge, TheAnswersMetDecidesAndAnythingElseIsNotTheExpectedFormat) {
    struct Case {
        const char* name;
        QByteArray printed;
        GoalVerdict verdict;
    };
    const GoalVerdict notExpected = GoalVerdict::failed("the answer was not in the expected format");
    // Only a boolean `met` decides: "true" as text is refused, while a reason of 7 is merely
    // dropped and leaves an empty one. A run that reports an error passes its own text on as the
    // failure, and a reason is redacted just as command output is.
    const Case cases[] = {
        {"met without a reason", R"({"structured_output":{"met":true}})", GoalVerdict::met("")},
        {"not met", R"({"structured_output":{"met":false,"reason":"Two tests fail."}})",
         GoalVerdict::notMet("Two tests fail.")},
        {"reason not text", R"({"structured_output":{"met":true,"reason":7}})", GoalVerdict::met("")},
        {"met as text", R"({"structured_output":{"met":"true","reason":"yes"}})", notExpected},
        {"met missing", R"({"structured_output":{"reason":"yes"}})", notExpected},
        {"not an object", R"({"structured_output":[true]})", notExpected},
        {"not JSON", "Sure! The goal is met.", notExpected},
        {"the run failed", R"({"is_error":true,"result":"API Error: 500"})", GoalVerdict::failed("API Error: 500")},
        {"a secret in the reason", R"({"structured_output":{"met":false,"reason":"DB_PASSWORD=pw1 is unset"}})",
         GoalVerdict::notMet("DB_PASSWORD=<redacted> is unset")},
    };
    for (const Case& c : cases) EXPECT_EQ(judgeWith(c.printed), c.verdict) << c.name;
}

TEST_F(GoalJudge, TheJudgeReadsTheProjectWithTheFixedPromptAndSchema) {
    judgeWith(R"({"structured_output":{"met":true,"reason":"ok"}})", "  Is the README up to date?\n");
    // Without a run there would be no recorded arguments or input to compare below.
    ASSERT_TRUE(m_bin.ran());
    const QStringList args = m_bin.arguments();
    // Gives the argument after an option, or "<missing>", so an absent option shows up as a plain
    // mismatch and not as an index out of range.
    const auto after = [&](const QString& option) {
        const qsizetype at = args.indexOf(option);
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString("<missing>");
    };
    EXPECT_EQ(after("--json-schema"),
              R"({"type":"object","properties":{"met":{"type":"boolean"},"reason":{"type":"string"}},"required":["met","reason"],"additionalProperties":false})");
    EXPECT_EQ(after("--system-prompt"),
              "You check whether a goal is reached in a software project. You only read; you never change files. "
              "Answer with JSON only.");
    // Takes everything after --tools, so the three reading tools must be the last arguments; a
    // further tool or option behind them fails here. Without the option, indexOf() gives -1 and
    // the whole list is compared, which fails too.
    EXPECT_EQ(args.mid(args.indexOf("--tools") + 1), QStringList({"Read", "Glob", "Grep"}));
    // Both sides are made canonical because the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(m_bin.workingFolder()).canonicalPath(), QDir(m_project.path()).canonicalPath());
    // Unlike a command, the question is not trimmed. Its two leading blanks follow the one after
    // "Goal:", which makes three, and its own line break comes before the prompt's two.
    EXPECT_EQ(QString::fromUtf8(m_bin.input()),
              "Goal:   Is the README up to date?\n\n\nLook at the repository in the current folder and decide whether "
              "the goal is reached right now. Reply with met (true or false) and a one-sentence reason.");
}

TEST_F(GoalJudge, AMissingAgentIsNamed) {
    // The project folder is empty, so the bare name "codex" can't be found there, even on a
    // machine that has the program installed.
    m_checker.runner.searchPath = m_project.path();
    m_checker.runner.codexBinary = "codex";
    EXPECT_EQ(m_checker.check(LoopGoal::agentJudges("Done?"), m_project.path(), BrainAgent::codex),
              GoalVerdict::failed("codex is not installed (not found on PATH)"));
}
