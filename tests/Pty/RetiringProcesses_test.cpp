/*
 * Spawns real shell children and checks when RetiringProcesses waits for a retired child, kills it
 * or drops it. Tests start a child with `spawnShell`, wrap its pid in a ChildProcess, hand that to
 * `add`, and then signal the child or call `killAll`. Collecting with `reap` comes after that,
 * because the wait status it returns tells which signal ended the child.
 */
#include "CobaltineKit/Pty/RetiringProcesses.h"

#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

extern char** environ;

using namespace std::chrono_literals;
using cobaltine::ChildProcess;
using cobaltine::RetiringProcesses;

namespace {

// Starts `sh -c script name` as the leader of its own process group, as console children are.
pid_t spawnShell(const char* script, const QByteArray& name = "sh") {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child leader of a new group whose id is its pid, so `kill(-pid, ...)`
    // reaches the child without hitting the test runner.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"sh", "-c", script, name.constData(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
    posix_spawnattr_destroy(&attr);
    // The -1 lets the callers' `ASSERT_GT(pid, 0)` end a test before `-pid` reaches a kill.
    return rc == 0 ? pid : -1;
}

// Collects the child; returns its wait status.
int reap(pid_t pid) {
    // If waitpid fails for a reason other than an interruption, this 0 stands; it reads as a
    // normal exit, so a check for a death by signal fails.
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// A child that ignores the hang-up and would run for half a minute; it creates the file named by
// its $0 once the hang-up is ignored.
constexpr const char* kStubborn = "trap '' HUP; : > \"$0\"; exec sleep 30";

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(RetiringProcesses, KillsAChildThatIgnoresTheHangUpAfterTheGrace) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString ready = dir.filePath(QStringLiteral("ready"));
    const pid_t pid = spawnShell(kStubborn, QFile::encodeName(ready));
    ASSERT_GT(pid, 0);
    auto child = std::make_shared<ChildProcess>(pid);
    RetiringProcesses retiring;
    retiring.add(child);
    ASSERT_EQ(retiring.count(), 1u);
    // A hang-up sent before the trap is set would end the shell at once, and the grace would go
    // untested. The ignored signal stays ignored across `exec`.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(ready); }));
    ::kill(-pid, SIGHUP);

    // The main thread keeps serving its events while it waits.
    bool served = false;
    // This timer can fire only if `killAll` runs the main thread's event loop during the 1.5 s.
    QTimer::singleShot(100, [&] { served = true; });
    const auto start = std::chrono::steady_clock::now();
    retiring.killAll(1.5s);
    const double elapsed = secondsSince(start);

    // Slightly under 1.5 s to allow for timer rounding; the upper bound stays well below the
    // child's 30 s sleep.
    EXPECT_GE(elapsed, 1.45);
    EXPECT_LT(elapsed, 10.0);
    EXPECT_TRUE(served);
    const int status = reap(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(child->isRunning());
    retiring.prune();
    EXPECT_EQ(retiring.count(), 0u);
}

TEST(RetiringProcesses, StopsWaitingWhenTheChildrenEndWithinTheGrace) {
    const pid_t pid = spawnShell("exec sleep 30");
    ASSERT_GT(pid, 0);
    RetiringProcesses retiring;
    retiring.add(std::make_shared<ChildProcess>(pid));
    ::kill(-pid, SIGHUP);

    // A plain thread has no Qt event loop running, so this covers waiting off the main thread.
    std::thread worker([&] {
        const auto start = std::chrono::steady_clock::now();
        retiring.killAll(20s);
        EXPECT_LT(secondsSince(start), 15.0);
    });
    worker.join();
    const int status = reap(pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    // SIGHUP rather than SIGKILL shows that the child ended by the hang-up and was not killed
    // afterwards.
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
}

TEST(RetiringProcesses, KeepsOnlyRunningChildren) {
    RetiringProcesses retiring;
    const auto start = std::chrono::steady_clock::now();
    retiring.killAll(20s);
    EXPECT_LT(secondsSince(start), 15.0) << "nothing kept: returns at once";

    const pid_t done = spawnShell("exit 3");
    ASSERT_GT(done, 0);
    auto ended = std::make_shared<ChildProcess>(done);
    // Ended but not yet collected already counts as not running.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !ended->isRunning(); }));
    retiring.add(ended);
    EXPECT_EQ(retiring.count(), 0u);
    EXPECT_EQ(WEXITSTATUS(reap(done)), 3);

    const pid_t first = spawnShell("exec sleep 30");
    const pid_t second = spawnShell("exec sleep 30");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    auto a = std::make_shared<ChildProcess>(first);
    auto b = std::make_shared<ChildProcess>(second);
    retiring.add(a);
    retiring.add(b);
    retiring.add(a);  // the same handle is kept once
    EXPECT_EQ(retiring.count(), 2u);
    EXPECT_EQ(retiring.running().size(), 2u);

    a->kill9();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !a->isRunning(); }));
    // `running()` filters out the ended child at once, while `count()` still includes it.
    EXPECT_EQ(retiring.running().size(), 1u);
    EXPECT_EQ(retiring.count(), 2u) << "only a prune or an add drops it";
    retiring.prune();
    EXPECT_EQ(retiring.count(), 1u);
    EXPECT_EQ(WTERMSIG(reap(first)), SIGKILL);

    // With no grace the remaining child, which was sent no hang-up, goes straight to SIGKILL.
    retiring.killAll(0s);
    EXPECT_EQ(WTERMSIG(reap(second)), SIGKILL);
    // Signals after collection go nowhere.
    b->kill9();
    EXPECT_FALSE(b->isRunning());
}
