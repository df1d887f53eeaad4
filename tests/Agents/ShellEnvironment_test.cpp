/*
 * Checks how the search path of the user's login shell is found. The probe runs a shell that
 * prints its PATH between two marks, the parser picks it out of whatever else the login files
 * print, and a fixed list of folders takes over when that fails. Parsing, fallback and shell
 * choice are tested as plain functions. The fixture tests run real shells against a temporary home
 * with login files of their own.
 */
#include "CobaltineKit/Agents/ShellEnvironment.h"

#include "CobaltineKit/Agents/AgentLauncher.h"

#include "support/Files.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <chrono>

#include <pwd.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace cobaltine;

namespace {

// A temporary home whose login files the probe's shell reads.
class ProbeHome : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    void writeFile(const QString& name, const QByteArray& text) { testsupport::writeBytes(home.filePath(name), text); }
    // Cleaned as every caller cleans it before probing.
    Environment environment(const QString& shell) const { return AgentLauncher::cleanEnvironment(inherited(shell)); }
    // Carries an API key that cleaning is expected to drop. A login file can record whether it saw
    // the key, which shows which environment the shell was given.
    Environment inherited(const QString& shell) const {
        return {{QStringLiteral("HOME"), home.path()},
                {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")},
                {QStringLiteral("SHELL"), shell},
                {QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("never-passed")}};
    }
    // Trimmed because echo ends the recorded process ids with a newline.
    QString readFile(const QString& name) const {
        return QString::fromUtf8(testsupport::readBytes(home.filePath(name))).trimmed();
    }

    QTemporaryDir home;
};

// Gone, or a zombie waiting for a parent that is not us.
bool processEnded(pid_t pid) {
    const char state = testsupport::processState(pid);
    return state == '?' || state == 'Z';
}

// Gives no value when neither place has an executable zsh, so that the test can be skipped.
std::optional<QString> zshPath() {
    for (const char* path : {"/bin/zsh", "/usr/bin/zsh"}) {
        if (QFileInfo(QLatin1String(path)).isExecutable()) return QString::fromLatin1(path);
    }
    return std::nullopt;
}

}  // namespace

TEST(ShellEnvironment, ParseMarkedPath) {
    // The last start mark counts, together with the first end mark after it. In the second case
    // this skips /old and stops before the tail, giving /new:/x; in the third the unfinished
    // /first is passed over. A missing mark or nothing between the marks gives no path.
    const std::pair<const char*, std::optional<QString>> cases[] = {
        {"Welcome back!\r\n__TQ_PATH__/a:/b__TQ_END__", QStringLiteral("/a:/b")},
        {"__TQ_PATH__/old__TQ_END__ noise __TQ_PATH__/new:/x__TQ_END__ tail __TQ_END__", QStringLiteral("/new:/x")},
        {"__TQ_PATH__/first __TQ_PATH__/second__TQ_END__", QStringLiteral("/second")},
        {"__TQ_PATH____TQ_END__", std::nullopt},
        {"__TQ_PATH__/a:/b", std::nullopt},
        {"/a:/b__TQ_END__", std::nullopt},
        {"__TQ_END____TQ_PATH__/a", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ShellEnvironment::parseMarkedPath(QString::fromUtf8(text)), expected);
    }
}

TEST(ShellEnvironment, FallbackPath) {
    // The inherited PATH is appended after the fixed folders without removing duplicates, so
    // /usr/bin and /bin appear twice.
    EXPECT_EQ(ShellEnvironment::fallbackPath({{QStringLiteral("HOME"), QStringLiteral("/home/u")},
                                              {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}}),
              QStringLiteral("/home/u/.local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:"
                             "/sbin:/usr/bin:/bin"));
    EXPECT_EQ(ShellEnvironment::fallbackPath({{QStringLiteral("HOME"), QStringLiteral("/home/u")}}),
              QStringLiteral("/home/u/.local/bin:/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:"
                             "/sbin"));
    // An empty PATH would add the current folder; without HOME the account's home is used.
    const QString withoutHome = ShellEnvironment::fallbackPath({{QStringLiteral("PATH"), QString()}});
    EXPECT_TRUE(withoutHome.endsWith(QStringLiteral("/usr/sbin:/sbin"))) << withoutHome.toStdString();
    EXPECT_TRUE(
        withoutHome.startsWith(QString::fromLocal8Bit(getpwuid(getuid())->pw_dir) + QStringLiteral("/.local/bin:")))
        << withoutHome.toStdString();
}

TEST(ShellEnvironment, ShellChoice) {
    // Only bash and zsh are probed, wherever they are installed. For fish and sh the probe uses
    // /bin/bash, while userShell still reports the user's own choice.
    const std::pair<const char*, const char*> cases[] = {
        {"/bin/bash", "/bin/bash"},       {"/home/linuxbrew/.linuxbrew/bin/zsh", "/home/linuxbrew/.linuxbrew/bin/zsh"},
        {"/usr/bin/zsh", "/usr/bin/zsh"}, {"/usr/bin/fish", "/bin/bash"},
        {"/bin/sh", "/bin/bash"},
    };
    for (const auto& [shell, probed] : cases) {
        const Environment environment{{QStringLiteral("SHELL"), QString::fromLatin1(shell)}};
        EXPECT_EQ(ShellEnvironment::userShell(environment), QString::fromLatin1(shell));
        EXPECT_EQ(ShellEnvironment::loginShell(environment), QString::fromLatin1(probed)) << shell;
    }
    // Without SHELL: the account's shell.
    const char* account = getpwuid(getuid())->pw_shell;
    // The account entry may be missing or empty, and then /bin/bash is expected. A SHELL variable
    // without a value is treated like an absent one.
    const QString expected = account && *account ? QString::fromLocal8Bit(account) : QStringLiteral("/bin/bash");
    EXPECT_EQ(ShellEnvironment::userShell({{QStringLiteral("SHELL"), QString()}}), expected);
    // The shell runs as both a login and an interactive one, so that it reads the startup files in
    // which users set their PATH. The marks separate the result from greetings.
    EXPECT_EQ(ShellEnvironment::probeArguments(),
              (QStringList{QStringLiteral("-l"), QStringLiteral("-i"), QStringLiteral("-c"),
                           QStringLiteral("printf '__TQ_PATH__%s__TQ_END__' \"$PATH\"")}));
}

TEST_F(ProbeHome, BashLoginFilesSetThePath) {
    // The greeting holds a stray start mark, which the parser must pass over in favour of the
    // later one. The last line records the key, or the word unset if the variable does not exist
    // at all.
    writeFile(QStringLiteral(".bash_profile"),
              "echo 'Welcome to the machine'\n"
              "echo 'stray __TQ_PATH__ in a greeting'\n"
              "export PATH=\"/opt/marked/bin:$HOME/tools:$PATH\"\n"
              "printf '%s' \"${ANTHROPIC_API_KEY-unset}\" > \"$HOME/key-seen\"\n");
    const std::optional<QString> path =
        ShellEnvironment::loginPath(QStringLiteral("/bin/bash"), environment(QStringLiteral("/bin/bash")), 5.0);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->startsWith(QStringLiteral("/opt/marked/bin:") + home.path() + QStringLiteral("/tools:")))
        << path->toStdString();
    EXPECT_EQ(readFile(QStringLiteral("key-seen")), QStringLiteral("unset"));  // the probe's environment is cleaned
    // Goes through the shell choice and a second probe, and must arrive at the same path as the
    // direct call.
    EXPECT_EQ(ShellEnvironment::searchPath(environment(QStringLiteral("/bin/bash"))), *path);
    // The probe adds and removes nothing: cleaning is its caller's.
    ASSERT_TRUE(ShellEnvironment::loginPath(QStringLiteral("/bin/bash"), inherited(QStringLiteral("/bin/bash")), 5.0));
    // The login file overwrites key-seen on each run, so this value comes from the probe with the
    // uncleaned environment.
    EXPECT_EQ(readFile(QStringLiteral("key-seen")), QStringLiteral("never-passed"));
}

TEST_F(ProbeHome, ZshLoginFilesSetThePath) {
    const std::optional<QString> zsh = zshPath();
    if (!zsh) GTEST_SKIP() << "zsh is not installed";
    writeFile(QStringLiteral(".zprofile"), "echo hello\nexport PATH=\"/opt/zmarked/bin:$PATH\"\n");
    // The explicit this is needed because the new variable hides the fixture's method of the same
    // name.
    const Environment environment = this->environment(*zsh);
    EXPECT_EQ(ShellEnvironment::loginShell(environment), *zsh);
    const QString path = ShellEnvironment::searchPath(environment);
    EXPECT_TRUE(path.startsWith(QStringLiteral("/opt/zmarked/bin:"))) << path.toStdString();
}

TEST_F(ProbeHome, ShellThatPrintsNothingOrCannotStartGivesTheFallback) {
    // Leaving the login file with exit ends the shell before it reaches the probe's command, so no
    // marks are printed although the exit status is 0.
    writeFile(QStringLiteral(".bash_profile"), "exit 0\n");
    const Environment environment = this->environment(QStringLiteral("/bin/bash"));
    EXPECT_EQ(ShellEnvironment::loginPath(QStringLiteral("/bin/bash"), environment, 5.0), std::nullopt);
    EXPECT_EQ(ShellEnvironment::searchPath(environment, QStringLiteral("/bin/bash")),
              ShellEnvironment::fallbackPath(environment));
    // A shell that cannot be started gives no value, just like one that prints nothing.
    EXPECT_EQ(ShellEnvironment::loginPath(home.filePath(QStringLiteral("no-such-shell")), environment, 5.0),
              std::nullopt);
    // An empty marked path counts as none.
    writeFile(QStringLiteral(".bash_profile"), "PATH=\n");
    EXPECT_EQ(ShellEnvironment::loginPath(QStringLiteral("/bin/bash"), environment, 5.0), std::nullopt);
}

TEST_F(ProbeHome, HangingLoginFilesGiveTheFallbackAfterTheTimeLimit) {
    // The shell waits for a background sleep, so the probe's command is never reached. Both
    // process ids are written down first, because ending the shell alone would leave the sleep
    // running.
    writeFile(QStringLiteral(".bash_profile"),
              "echo $$ > \"$HOME/shell.pid\"\n"
              "sleep 60 &\n"
              "echo $! > \"$HOME/sleep.pid\"\n"
              "wait\n");
    const Environment environment = this->environment(QStringLiteral("/bin/bash"));
    const auto started = std::chrono::steady_clock::now();
    const QString path = ShellEnvironment::searchPath(environment);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(path, ShellEnvironment::fallbackPath(environment));
    // No limit is passed here, so the default of about 5 s applies. The upper bound is far below
    // the 60 s sleep and would catch a probe that waited for it.
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 15s);
    // The shell and what its login files started are ended, not left running.
    const pid_t shellPid = readFile(QStringLiteral("shell.pid")).toInt();
    const pid_t sleepPid = readFile(QStringLiteral("sleep.pid")).toInt();
    // A missing or unreadable file converts to 0, which is no process to look up, so the test
    // stops here in that case.
    ASSERT_GT(shellPid, 0);
    ASSERT_GT(sleepPid, 0);
    EXPECT_TRUE(processEnded(shellPid));
    // The shell must have ended by the time searchPath returns, but the sleep is given up to one
    // more second to disappear.
    testsupport::pollUntil([&] { return processEnded(sleepPid); }, 1s);
    EXPECT_TRUE(processEnded(sleepPid));
}
