#include "CobaltineKit/Pty/PTYProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace cobaltine;

namespace {

// Collects what one child reports, from whatever thread it reports on.
class Child {
public:
    explicit Child(LaunchSpec spec, PTYSize size = {80, 24}) {
        handle = RealPTYSpawner().spawn(
            spec, size,
            [this](QByteArrayView chunk) {
                std::lock_guard guard(m_mutex);
                if (m_exitCode) m_outputAfterExit = true;
                m_output.append(chunk.data(), chunk.size());
                m_changed.notify_all();
            },
            [this](int code) {
                std::lock_guard guard(m_mutex);
                m_exitCode = code;
                m_changed.notify_all();
            });
    }
    ~Child() {
        // Never leave a child behind a failed assertion; the callbacks refer to this object.
        if (handle->isRunning()) handle->kill9();
        waitForExit(10s);
    }

    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 10s) {
        std::unique_lock guard(m_mutex);
        m_changed.wait_for(guard, timeout, [&] { return m_exitCode.has_value(); });
        return m_exitCode;
    }
    bool waitForOutput(const QByteArray& text, std::chrono::milliseconds timeout = 10s) {
        std::unique_lock guard(m_mutex);
        return m_changed.wait_for(guard, timeout, [&] { return m_output.contains(text); });
    }
    QByteArray output() {
        std::lock_guard guard(m_mutex);
        return m_output;
    }
    bool outputAfterExit() {
        std::lock_guard guard(m_mutex);
        return m_outputAfterExit;
    }

    std::shared_ptr<PTYHandle> handle;

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QByteArray m_output;
    std::optional<int> m_exitCode;
    bool m_outputAfterExit = false;
};

Environment minimalEnvironment() {
    return {{QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}, {QStringLiteral("LC_ALL"), QStringLiteral("C")}};
}

LaunchSpec shell(const QString& script) {
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, minimalEnvironment(), QDir::tempPath()};
}

QList<QByteArray> lines(const QByteArray& output) {
    QList<QByteArray> result = output.split('\n');
    for (QByteArray& line : result) line = line.trimmed();
    result.removeAll(QByteArray());
    return result;
}

}  // namespace

TEST(PTYProcess, ExitCodesAreStatusOr128PlusSignal) {
    struct Case {
        const char* script;
        int signalFromOutside;  // 0: none
        int expected;
    };
    const Case cases[] = {
        {"exit 3", 0, 3},
        {"exit 0", 0, 0},
        {"kill -KILL $$", 0, 137},
        {"kill -TERM $$", 0, 143},
        {"kill -HUP $$", 0, 129},
        {"echo up; sleep 30", SIGKILL, 137},
        {"echo up; sleep 30", SIGTERM, 143},
        {"echo up; sleep 30", SIGHUP, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " signal " + std::to_string(c.signalFromOutside));
        Child child(shell(QString::fromLatin1(c.script)));
        EXPECT_GT(child.handle->pid(), 0);
        if (c.signalFromOutside != 0) {
            ASSERT_TRUE(child.waitForOutput("up"));
            if (c.signalFromOutside == SIGKILL)
                child.handle->kill9();
            else
                child.handle->sendSignal(c.signalFromOutside);
        }
        EXPECT_EQ(child.waitForExit(), c.expected);
        EXPECT_FALSE(child.handle->isRunning());
    }
}

TEST(PTYProcess, MissingProgramIs127) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Child missingProgram({dir.filePath(QStringLiteral("no-such-program")), {}, minimalEnvironment(), dir.path()});
    EXPECT_EQ(missingProgram.waitForExit(), 127);
    EXPECT_TRUE(missingProgram.output().isEmpty());

    QFile notExecutable(dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.close();
    Child plainFile({notExecutable.fileName(), {}, minimalEnvironment(), dir.path()});
    EXPECT_EQ(plainFile.waitForExit(), 127);
}

TEST(PTYProcess, AProgramThatCannotRunEndsWithItsExitCodeAndNoProcess) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString noShebang = dir.filePath(QStringLiteral("no-shebang"));
    QFile script(noShebang);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("echo should not run\n");
    script.close();
    ASSERT_TRUE(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    struct Case {
        const char* name;
        QString executable;
    };
    const Case cases[] = {
        {"no such program", dir.filePath(QStringLiteral("missing"))},
        {"a folder", dir.path()},
        {"executable text without an interpreter line", noShebang},
        {"inside a missing folder", dir.filePath(QStringLiteral("gone/program"))},
    };
    for (const Case& c : cases) {
        Child child({c.executable, {}, minimalEnvironment(), dir.path()});
        EXPECT_EQ(child.handle->pid(), 0) << c.name;
        EXPECT_EQ(child.waitForExit(), 127) << c.name;
        EXPECT_TRUE(child.output().isEmpty()) << c.name;
        EXPECT_FALSE(child.handle->isRunning()) << c.name;
        // Nothing is signalled: there is no process, and pid 0 would be this process's own group.
        child.handle->terminate();
        child.handle->kill9();
        child.handle->write("ignored");
        child.handle->resize({100, 40});
    }
}

TEST(PTYProcess, ChildLeadsItsOwnSessionWithTheTerminalAsControllingTerminal) {
    // Fields after the name in /proc/<pid>/stat: state, parent, group, session, terminal, foreground group.
    Child child(shell(QStringLiteral("echo \"pid $$\"; sed 's/.*) //' /proc/$$/stat; tty; stty size")),
                PTYSize{91, 27});
    ASSERT_EQ(child.waitForExit(), 0);
    const QList<QByteArray> out = lines(child.output());
    ASSERT_EQ(out.size(), 4) << child.output().constData();
    const QByteArray pid = out[0].mid(4);
    EXPECT_EQ(pid.toInt(), child.handle->pid());
    const QList<QByteArray> fields = out[1].split(' ');
    ASSERT_GE(fields.size(), 6);
    EXPECT_EQ(fields[2], pid) << "process group";
    EXPECT_EQ(fields[3], pid) << "session";
    EXPECT_NE(fields[4], "0") << "controlling terminal";
    EXPECT_EQ(fields[5], pid) << "foreground group of the terminal";
    EXPECT_TRUE(out[2].startsWith("/dev/pts/")) << out[2].constData();
    EXPECT_EQ(out[3], "27 91");
}

TEST(PTYProcess, AMissingFolderFailsBeforeAnyChildIsMade) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile plain(dir.filePath(QStringLiteral("plain.txt")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString marker = dir.filePath(QStringLiteral("ran"));
    struct Case {
        const char* name;
        QString folder;
    };
    const Case cases[] = {
        {"gone", dir.filePath(QStringLiteral("gone"))},
        {"inside a gone folder", dir.filePath(QStringLiteral("gone/deeper"))},
        {"a file, not a folder", plain.fileName()},
        {"empty", QString()},
    };
    for (const Case& c : cases) {
        const LaunchSpec spec{QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("touch '%1'").arg(marker)},
                              minimalEnvironment(),
                              c.folder};
        bool exited = false;
        try {
            RealPTYSpawner().spawn(
                spec, {80, 24}, [](QByteArrayView) {}, [&exited](int) { exited = true; });
            ADD_FAILURE() << c.name << ": the spawn went ahead";
        } catch (const PTYError& error) {
            EXPECT_EQ(error, PTYError::missingFolder(c.folder)) << c.name;
            EXPECT_EQ(error.folder(), c.folder) << c.name;
        }
        EXPECT_FALSE(exited) << c.name;
        EXPECT_FALSE(QFile::exists(marker)) << c.name;
    }
}

TEST(PTYProcess, ChildGetsExactlyItsEnvironmentArgumentsAndFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const Environment environment{{QStringLiteral("ALPHA"), QStringLiteral("1")},
                                  {QStringLiteral("A0"), QStringLiteral("sorts before ALPHA")},
                                  {QStringLiteral("SPACED"), QStringLiteral("two words")},
                                  {QStringLiteral("EMPTY"), QString()},
                                  {QStringLiteral("UNICODE"), QStringLiteral("grüße")}};
    Child env({QStringLiteral("/usr/bin/env"), {}, environment, dir.path()});
    ASSERT_EQ(env.waitForExit(), 0);
    EXPECT_EQ(lines(env.output()), (QList<QByteArray>{"A0=sorts before ALPHA", "ALPHA=1", "EMPTY=", "SPACED=two words",
                                                      QStringLiteral("UNICODE=grüße").toUtf8()}));

    // The executable path is the first argument.
    const QString script = QStringLiteral("tr '\\0' '|' < /proc/$$/cmdline; echo; pwd -P");
    Child args({QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"), script, QStringLiteral("with space")},
                minimalEnvironment(),
                dir.path()});
    ASSERT_EQ(args.waitForExit(), 0);
    EXPECT_EQ(lines(args.output()), (QList<QByteArray>{("/bin/sh|-c|" + script + "|with space|").toUtf8(),
                                                       QDir(dir.path()).canonicalPath().toUtf8()}));
}

TEST(PTYProcess, ChildStartsWithDefaultSignalsEmptyMaskAndNoInheritedDescriptors) {
    // What an application typically does to itself: ignore SIGPIPE, block a signal, leave a descriptor open.
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    sigset_t blocked, oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(dup2(pipeFds[0], 77), 77);

    Child signals({QStringLiteral("/bin/grep"),
                   {QStringLiteral("-E"), QStringLiteral("^Sig(Blk|Ign)"), QStringLiteral("/proc/self/status")},
                   minimalEnvironment(),
                   QDir::tempPath()});
    Child descriptors(
        {QStringLiteral("/bin/ls"), {QStringLiteral("/proc/self/fd")}, minimalEnvironment(), QDir::tempPath()});
    const auto signalsExit = signals.waitForExit();
    const auto descriptorsExit = descriptors.waitForExit();

    sigaction(SIGPIPE, &previous, nullptr);
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    close(77);
    close(pipeFds[0]);
    close(pipeFds[1]);

    ASSERT_EQ(signalsExit, 0);
    EXPECT_EQ(lines(signals.output()), (QList<QByteArray>{"SigBlk:\t0000000000000000", "SigIgn:\t0000000000000000"}));
    ASSERT_EQ(descriptorsExit, 0);
    // 0 to 2 are the terminal, 3 is the listing's own handle on the folder.
    QList<QByteArray> open = descriptors.output().simplified().split(' ');
    std::sort(open.begin(), open.end());
    EXPECT_EQ(open, (QList<QByteArray>{"0", "1", "2", "3"}));
}

TEST(PTYProcess, EveryByteArrivesBeforeTheExit) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Child child(shell(QStringLiteral("head -c 3000000 /dev/zero | tr '\\0' x; exit 5")));
        ASSERT_EQ(child.waitForExit(30s), 5);
        const QByteArray output = child.output();
        EXPECT_EQ(output.size(), 3000000);
        EXPECT_EQ(output.count('x'), 3000000);
        EXPECT_FALSE(child.outputAfterExit());
        EXPECT_FALSE(child.handle->isRunning());
    }
}

// Reads are gathered before they are handed on: output in many writes, a flood or a trickle of lines, comes out
// whole and in order, the last of it before the exit.
TEST(PTYProcess, OutputInManyWritesArrivesWholeAndInOrder) {
    struct Case {
        const char* name;
        const char* script;
        int lines;
    };
    const Case cases[] = {
        {"a flood", "seq 1 300000", 300000},
        {"a line a write", "i=1; while [ $i -le 2000 ]; do echo $i; i=$((i+1)); done", 2000},
        {"a flood ended by the exit", "seq 1 100000; exit 3", 100000},
    };
    for (const Case& c : cases) {
        Child child(shell(QString::fromLatin1(c.script)));
        const auto code = child.waitForExit(30s);
        ASSERT_TRUE(code.has_value()) << c.name;
        const QList<QByteArray> got = lines(child.output());
        ASSERT_EQ(got.size(), c.lines) << c.name;
        bool inOrder = true;
        for (int i = 0; i < c.lines; ++i) inOrder = inOrder && got[i] == QByteArray::number(i + 1);
        EXPECT_TRUE(inOrder) << c.name;
        EXPECT_FALSE(child.outputAfterExit()) << c.name;
    }
}

TEST(PTYProcess, TerminateEscalatesToKillAfterFiveSeconds) {
    Child stubborn(shell(QStringLiteral("trap '' HUP TERM; echo armed; while :; do sleep 0.2; done")));
    ASSERT_TRUE(stubborn.waitForOutput("armed"));
    const auto started = std::chrono::steady_clock::now();
    stubborn.handle->terminate();
    EXPECT_FALSE(stubborn.waitForExit(1500ms).has_value());  // hang-up and, later, terminate are ignored
    EXPECT_EQ(stubborn.waitForExit(15s), 137);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    EXPECT_GE(elapsed, 4900ms);
    EXPECT_LT(elapsed, 12s);

    // Nothing happens once the exit has been delivered.
    stubborn.handle->terminate();
    stubborn.handle->kill9();
    stubborn.handle->sendSignal(SIGTERM);
    stubborn.handle->write("ignored");
    stubborn.handle->resize({100, 40});
    EXPECT_FALSE(stubborn.handle->isRunning());
}

TEST(PTYProcess, TerminateEndsAnOrdinaryChildWithHangUp) {
    Child child(shell(QStringLiteral("echo up; sleep 30")));
    ASSERT_TRUE(child.waitForOutput("up"));
    EXPECT_TRUE(child.handle->isRunning());
    child.handle->terminate();
    EXPECT_EQ(child.waitForExit(), 129);
}

TEST(PTYProcess, WhatIsAskedRightAfterTheSpawnReachesTheChild) {
    // The child starts on the reader thread: a write, a resize or a signal straight after the spawn returns must
    // neither be lost nor reach anything else.
    Child input(shell(QStringLiteral("read line; echo \"got:$line\"")));
    input.handle->write("hello\n");
    ASSERT_EQ(input.waitForExit(), 0);
    EXPECT_TRUE(input.output().contains("got:hello")) << input.output().constData();

    Child hungUp(shell(QStringLiteral("sleep 30")));
    hungUp.handle->terminate();
    EXPECT_EQ(hungUp.waitForExit(), 129);

    Child killed(shell(QStringLiteral("sleep 30")));
    killed.handle->kill9();
    EXPECT_EQ(killed.waitForExit(), 137);
}

TEST(PTYProcess, ResizeReachesTheChild) {
    Child child(shell(QStringLiteral("stty size; read line; stty size")), PTYSize{100, 30});
    ASSERT_TRUE(child.waitForOutput("30 100"));
    child.handle->resize({120, 40});
    child.handle->write("\n");
    ASSERT_EQ(child.waitForExit(), 0);
    EXPECT_TRUE(child.output().contains("40 120"));
}

TEST(PTYProcess, LargeInputIsNotLostWhileTheChildIsSlowToRead) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString received = dir.filePath(QStringLiteral("received"));
    // Raw mode passes every byte unchanged; the child reads nothing for a while, so the terminal fills up.
    Child child(shell(QStringLiteral("stty raw -echo -iexten; echo ready; sleep 2.5; head -c 1000000 > '%1'; echo done")
                          .arg(received)));
    ASSERT_TRUE(child.waitForOutput("ready"));
    QByteArray sent;
    QRandomGenerator random(7);
    while (sent.size() < 1000000) sent.append(char('a' + random.bounded(26)));
    child.handle->write(sent.left(600000));
    for (qsizetype offset = 600000; offset < sent.size(); offset += 1000) child.handle->write(sent.mid(offset, 1000));
    ASSERT_EQ(child.waitForExit(30s), 0);
    EXPECT_TRUE(child.output().contains("done"));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray got = file.readAll();
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
}

TEST(PTYProcess, PausedReadingHoldsOutputBackUntilResumed) {
    std::atomic<PTYHandle*> handle{nullptr};
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype received = 0;
    std::optional<int> exitCode;
    bool pausedOnce = false;
    auto process = RealPTYSpawner().spawn(
        shell(QStringLiteral("head -c 2000000 /dev/zero | tr '\\0' y")), {80, 24},
        [&](QByteArrayView chunk) {
            std::lock_guard guard(mutex);
            received += chunk.size();
            // A full backlog pauses from inside the callback, as a terminal engine would.
            if (!pausedOnce && handle.load() != nullptr) {
                pausedOnce = true;
                handle.load()->pauseReading();
            }
            changed.notify_all();
        },
        [&](int code) {
            std::lock_guard guard(mutex);
            exitCode = code;
            changed.notify_all();
        });
    handle = process.get();
    {
        std::unique_lock guard(mutex);
        ASSERT_TRUE(changed.wait_for(guard, 10s, [&] { return pausedOnce; }));
    }
    std::this_thread::sleep_for(300ms);
    qsizetype whilePaused = 0;
    {
        std::lock_guard guard(mutex);
        whilePaused = received;
        EXPECT_FALSE(exitCode.has_value());
    }
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard guard(mutex);
        EXPECT_EQ(received, whilePaused);  // nothing read while paused
        EXPECT_LT(received, 2000000);
    }
    process->resumeReading();
    std::unique_lock guard(mutex);
    ASSERT_TRUE(changed.wait_for(guard, 30s, [&] { return exitCode.has_value(); }));
    EXPECT_EQ(*exitCode, 0);
    EXPECT_EQ(received, 2000000);
}

namespace {

// Leaves no hold behind a failed assertion.
struct HoldGuard {
    explicit HoldGuard(std::chrono::milliseconds limit) { PTYProcess::holdLaunches(limit); }
    ~HoldGuard() { PTYProcess::releaseLaunches(); }
};

}  // namespace

TEST(PTYProcess, HeldStartsRunOnceReleased) {
    HoldGuard hold(60s);
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("started"));
    Child first(shell(QStringLiteral("touch '%1'; echo up").arg(marker)));
    Child second(shell(QStringLiteral("echo up")));
    EXPECT_TRUE(PTYProcess::launchesHeld());
    EXPECT_FALSE(first.waitForOutput("up", 300ms));  // held: not started
    EXPECT_FALSE(QFile::exists(marker));

    PTYProcess::releaseLaunches();
    EXPECT_FALSE(PTYProcess::launchesHeld());
    ASSERT_TRUE(first.waitForOutput("up"));
    ASSERT_TRUE(second.waitForOutput("up"));
    EXPECT_TRUE(QFile::exists(marker));
}

TEST(PTYProcess, AHoldRunsOutAtItsLimit) {
    HoldGuard hold(200ms);
    Child child(shell(QStringLiteral("echo up")));
    ASSERT_TRUE(child.waitForOutput("up"));
    EXPECT_EQ(child.waitForExit(), 0);
    EXPECT_FALSE(PTYProcess::launchesHeld());
}

TEST(PTYProcess, WhoeverNeedsAHeldChildReleasesTheHold) {
    // Each of these waits for the child: none may wait for the hold's limit instead.
    struct Case {
        const char* name;
        std::function<void(PTYHandle&)> ask;
        int exitCode;
    };
    const Case cases[] = {
        {"pid", [](PTYHandle& handle) { EXPECT_GT(handle.pid(), 0); }, 0},
        {"terminate", [](PTYHandle& handle) { handle.terminate(); }, 129},
        {"signal", [](PTYHandle& handle) { handle.sendSignal(SIGTERM); }, 143},
        {"write", [](PTYHandle& handle) { handle.write("go\n"); }, 0},
    };
    for (const Case& c : cases) {
        HoldGuard hold(60s);
        Child child(shell(QStringLiteral("read line; exit 0")));
        const auto asked = std::chrono::steady_clock::now();
        c.ask(*child.handle);
        if (c.exitCode == 0) child.handle->write("done\n");
        EXPECT_EQ(child.waitForExit(), c.exitCode) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 30s) << c.name;
        EXPECT_FALSE(PTYProcess::launchesHeld()) << c.name;
    }
}
