/*
 * Checks how another running instance is found: otherInstance picks one from the socket owner and
 * a candidate list, and runningInstances lists the processes that run this executable. For the
 * second, the program starts a copy of itself that waits on its input.
 */
#include "CobaltineKit/Relay/InstanceGuard.h"

#include "support/Processes.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

using namespace cobaltine;

TEST(InstanceGuard, PrefersTheSocketOwnerThenTheFirstOtherCandidate) {
    EXPECT_EQ(InstanceGuard::otherInstance(4242, {100, 4242}, 100), 4242);
    // The owner, 100, is the caller itself and so does not count; 777 is the first candidate that
    // is not 100.
    EXPECT_EQ(InstanceGuard::otherInstance(100, {100, 777, 778}, 100), 777);
    EXPECT_EQ(InstanceGuard::otherInstance(std::nullopt, {100}, 100), std::nullopt);
    EXPECT_EQ(InstanceGuard::otherInstance(std::nullopt, {}, 100), std::nullopt);
    EXPECT_EQ(InstanceGuard::otherInstance(std::nullopt, {555, 100}, 100), 555);
}

// Runs only as a child of the test below: stays alive until its input closes.
TEST(InstanceGuardChild, WaitsForItsInput) {
    if (qEnvironmentVariable("MIRVEL_INSTANCE_CHILD") != "1") GTEST_SKIP() << "runs only as a child process";
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {}
}

TEST(InstanceGuard, ListsProcessesRunningThisExecutable) {
    QProcess same;
    testsupport::startThisProgram(same, "InstanceGuardChild.*", {{"MIRVEL_INSTANCE_CHILD", "1"}});
    ASSERT_TRUE(same.waitForStarted());
    QProcess other;  // another program
    // Without arguments cat waits for input, so it is still alive when the list is taken.
    other.start("/bin/cat", {});
    ASSERT_TRUE(other.waitForStarted());

    const QList<pid_t> pids = InstanceGuard::runningInstances();
    EXPECT_TRUE(pids.contains(::getpid()));
    EXPECT_TRUE(pids.contains(pid_t(same.processId())));
    EXPECT_FALSE(pids.contains(pid_t(other.processId())));
    EXPECT_TRUE(std::is_sorted(pids.begin(), pids.end()));
    EXPECT_EQ(InstanceGuard::otherInstance(std::nullopt, pids, ::getpid()).has_value(), true);

    for (QProcess* process : {&same, &other}) {
        // End of input is what ends both children.
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(30000));
    }
}
