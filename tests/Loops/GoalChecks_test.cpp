// The engine with real goal checks: commands run by the real bash on worker threads, verdicts handed back
// through the event loop, and checks the engine no longer wants stopped with their processes.
#include "CobaltineKit/Loops/GoalChecks.h"

#include "CobaltineKit/Loops/LoopEngine.h"

#include "support/LoopHost.h"
#include "support/Processes.h"
#include "support/QtPrinting.h"
#include "support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::commandLineRuns;
using testsupport::makeTestLoop;

namespace {

// Runs the engine against real commands instead of the host's recorded checks. SetUp builds a
// second engine from a copy of the host's environment in which just checkGoal is replaced, so
// prompts, clock and reports still go through the test host. A tick starts the command in the
// temporary project folder, and its verdict comes back while the test pumps the event loop.
class RealGoalChecks : public testsupport::LoopEngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_project.isValid());
        m_checker.runner.baseEnvironment = {{"PATH", "/usr/bin:/bin"}, {"HOME", m_project.path()}, {"LANG", "C.UTF-8"}};
        m_checker.shell = "/bin/bash";
        // The base SetUp comes first, because the engine assigned below must be the one that
        // stays.
        LoopEngineTest::SetUp();
        cobaltine::LoopEngine::Environment env = host.environment();
        env.checkGoal = [this](const LoopGoal& goal, const QUuid&, std::stop_token stop, LoopEngine::GoalReply reply) {
            m_checks->start(m_checker, goal, m_project.path(), BrainAgent::claude, std::move(stop), std::move(reply));
        };
        engine = std::make_unique<LoopEngine>(env);
        host.addConsole("Zarnel", board);
    }
    QUuid addGoalLoop(const QString& command) {
        LoopStop stop;
        stop.goal = LoopGoal::commandPasses(command);
        return addLoop(makeTestLoop("make it pass", LoopTrigger::schedule(5), stop));
    }
    // 300 seconds is exactly the 5 minutes of the schedule in addGoalLoop, so this tick is due.
    void tickAfterInterval() {
        host.advance(300);
        engine->tick();
    }

    QTemporaryDir m_project;
    GoalChecker m_checker;
    // Held by pointer so that a test can end the checks while the engine lives on. After a reset
    // no further goal check may start, since the lambda in SetUp goes through this pointer.
    std::unique_ptr<GoalChecks> m_checks = std::make_unique<GoalChecks>();
};

}  // namespace

TEST_F(RealGoalChecks, ALoopSendsUntilItsGoalCommandPassesThenStops) {
    const QUuid loop = addGoalLoop("test -f done || { echo 'no done file'; exit 1; }");
    tickAfterInterval();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !host.sent.isEmpty(); }, 30s));
    EXPECT_EQ(lastResult(loop), "Run 1 · sent 1");
    EXPECT_EQ(m_checks->running(), 0);

    QFile done(m_project.path() + "/done");
    ASSERT_TRUE(done.open(QIODevice::WriteOnly));
    done.close();
    // The second run finds the file, so the loop stops before sending and the count of prompts
    // stays at 1.
    tickAfterInterval();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !stored(loop).enabled; }, 30s));
    EXPECT_EQ(lastResult(loop), "Stopped: goal reached — `test -f done || { echo 'no done file'; exit 1; }` succeeded");
    EXPECT_EQ(host.sent.size(), 1);
}

TEST_F(RealGoalChecks, ALoopDeletedWhileItsCommandRunsStopsTheCommandAndDropsTheVerdict) {
    // The process id makes the command line unique: process 4242 looks for "sleep 100.4242", so a
    // test run beside this one can't be mistaken for it.
    const QString job = QStringLiteral("sleep 100.%1").arg(getpid());
    const QUuid loop = addGoalLoop(job);
    tickAfterInterval();
    ASSERT_TRUE(testsupport::pollUntil([&] { return commandLineRuns(job); }, 30s));
    engine->remove(loop);
    // Counted after the removal, so that just a late verdict could raise the number.
    const qsizetype reports = host.changes.size();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_checks->running() == 0; }, 30s));
    EXPECT_FALSE(commandLineRuns(job));
    EXPECT_EQ(host.changes.size(), reports);
    EXPECT_TRUE(host.sent.isEmpty());
}

TEST_F(RealGoalChecks, ClosingTheChecksEndsTheCommandsStillRunning) {
    const QString job = QStringLiteral("sleep 102.%1").arg(getpid());
    addGoalLoop(job);
    tickAfterInterval();
    ASSERT_TRUE(testsupport::pollUntil([&] { return commandLineRuns(job); }, 30s));
    // The command must be gone by the time the reset returns: the next line looks at once, without
    // waiting.
    m_checks.reset();
    EXPECT_FALSE(commandLineRuns(job));
    testsupport::pumpFor(50ms);  // a verdict posted before the end is dropped with the checks
    EXPECT_TRUE(host.sent.isEmpty());
}
