/*
 * Checks the order, timing, suspension and shutdown of SerialQueue from the test thread, with
 * tasks that record what ran. Where a test needs earlier tasks finished, an empty sync serves as a
 * barrier, since it returns after the tasks queued before it. Where a test needs a certain moment,
 * it polls an atomic flag or sleeps. State shared with a task that may still be running is atomic
 * or guarded by a mutex.
 */
#include "CobaltineKit/Base/SerialQueue.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using cobaltine::SerialQueue;

TEST(SerialQueue, RunsTasksInOrderOnOneThread) {
    SerialQueue queue("order");
    std::vector<int> seen;
    std::thread::id worker;
    bool sameThread = true;
    for (int i = 0; i < 200; ++i) {
        queue.async([&, i] {
            if (i == 0) worker = std::this_thread::get_id();
            // The first task stores the worker's id and later ones compare with it, so a single
            // task on another thread leaves the flag false for good.
            sameThread = sameThread && std::this_thread::get_id() == worker && queue.isCurrent();
            seen.push_back(i);
        });
    }
    // Once this returns, the 200 tasks are done and their writes visible, which is why seen,
    // worker and sameThread need no lock.
    ASSERT_TRUE(queue.sync([] {}));
    ASSERT_EQ(seen.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
    EXPECT_TRUE(sameThread);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(SerialQueue, DelayedTasksRunByDueTimeAfterTheirDelay) {
    SerialQueue queue;
    std::mutex mutex;
    std::vector<std::string> seen;
    // Taken before the task is scheduled, so the time measured can't come out shorter than the
    // real delay.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration lateRan{};
    // Scheduled before the 40ms task, so running by order of submission would give "late" before
    // "early".
    queue.asyncAfter(120ms, [&] {
        std::lock_guard lock(mutex);
        lateRan = std::chrono::steady_clock::now() - start;
        seen.push_back("late");
    });
    queue.asyncAfter(40ms, [&] {
        std::lock_guard lock(mutex);
        seen.push_back("early");
    });
    queue.async([&] {
        std::lock_guard lock(mutex);
        seen.push_back("now");
    });
    // Leaves 180ms beyond the longest delay. Nothing here waits for the tasks themselves, hence
    // the lock for reading.
    std::this_thread::sleep_for(300ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "early", "late"}));
    EXPECT_GE(lateRan, 120ms);
}

TEST(SerialQueue, ShutdownDropsPendingWorkAndRefusesNewWork) {
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    SerialQueue queue;
    queue.async([&] {
        started = true;
        std::this_thread::sleep_for(50ms);
        ++ran;
    });
    queue.asyncAfter(10s, [&] { ++ran; });
    // Shutdown has to meet a task that is already running; one still pending would be dropped and
    // ran would stay 0. The 30s are a limit, not a wait.
    ASSERT_TRUE(testsupport::pollUntil([&] { return started.load(); }, 30s));
    queue.shutdown();  // waits for the running task
    EXPECT_EQ(ran.load(), 1);
    EXPECT_TRUE(queue.isShutDown());
    EXPECT_FALSE(queue.async([&] { ++ran; }));
    EXPECT_FALSE(queue.sync([&] { ++ran; }));
    // A second shutdown must be harmless and must not run the delayed task either.
    queue.shutdown();
    EXPECT_EQ(ran.load(), 1);
}

TEST(SerialQueue, SyncFromTheQueueRunsInlineAndShutdownFromATaskDoesNotDeadlock) {
    auto queue = std::make_unique<SerialQueue>();
    std::atomic<bool> inner{false};
    // If the inner sync were queued, it would wait behind the outer task, which is itself waiting
    // for it.
    ASSERT_TRUE(queue->sync([&] { queue->sync([&] { inner = true; }); }));
    EXPECT_TRUE(inner.load());
    std::atomic<bool> done{false};
    queue->async([&] {
        // The task runs on the thread that shutdown otherwise waits for, so done is set only if
        // shutdown returns without waiting for its own caller.
        queue->shutdown();
        done = true;
    });
    testsupport::pollUntil([&] { return done.load(); }, 1s);
    EXPECT_TRUE(done.load());
    // Destroys the queue while inner and done still exist; leaving the scope would destroy those
    // two first.
    queue.reset();
}

TEST(SerialQueue, SyncWaiterWakesWhenShutdownDropsItsTask) {
    SerialQueue queue;
    queue.async([] { std::this_thread::sleep_for(100ms); });
    std::atomic<int> result{-1};
    // -1 means sync never returned, 0 that it reported its task as not run.
    std::thread waiter([&] { result = queue.sync([] {}) ? 1 : 0; });
    // Gives the waiter time to queue behind the 100ms task. Should it come late, sync is refused
    // and the result is 0 as well.
    std::this_thread::sleep_for(30ms);
    queue.shutdown();
    waiter.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(SerialQueue, SuspendHoldsBackQueuedAndDueTasksAndResumeRunsThemInOrder) {
    SerialQueue queue("suspend");
    std::mutex mutex;
    std::vector<std::string> seen;
    const auto note = [&](const char* what) {
        std::lock_guard lock(mutex);
        seen.push_back(what);
    };
    // Returns a copy made under the lock, so callers can inspect it while tasks go on.
    const auto seenNow = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };
    // Suspended from inside a task: the running one finishes, the next waits.
    std::atomic<bool> suspended{false};
    queue.async([&] {
        queue.suspend();
        suspended = true;
        note("running");
    });
    queue.async([&] { note("queued"); });
    const auto delayedDue = std::chrono::steady_clock::now() + 10ms;
    queue.asyncAfter(10ms, [&] { note("delayed"); });
    ASSERT_TRUE(testsupport::pollUntil([&] { return suspended.load(); }, 30s));
    queue.suspend();  // nested: two resumes needed
    // Queued once the delayed task is due, so that it comes after it.
    ASSERT_TRUE(testsupport::pollUntil([&] { return std::chrono::steady_clock::now() > delayedDue; }, 30s));
    queue.async([&] { note("later"); });
    // "running" may be noted just after the flag is set, so one entry is allowed and a second one
    // is the failure. When all is well, this poll lasts its full 200ms.
    EXPECT_FALSE(testsupport::pollUntil([&] { return seenNow().size() > 1; }, 200ms))
        << "nothing runs while suspended, not even a task whose time has come";
    queue.resume();
    EXPECT_FALSE(testsupport::pollUntil([&] { return seenNow().size() > 1; }, 100ms)) << "one suspension is left";
    queue.resume();
    // Goes behind the four noted tasks, so the list is complete when it returns.
    ASSERT_TRUE(queue.sync([] {}));
    EXPECT_EQ(seenNow(), (std::vector<std::string>{"running", "queued", "delayed", "later"}));
}

TEST(SerialQueue, ResumeWithoutSuspendDoesNothingAndSyncWaitsThroughASuspension) {
    SerialQueue queue;
    // If this were counted as -1, the suspend after it would only bring the count back to 0 and
    // the task would run at once.
    queue.resume();  // no suspension to undo: the next suspend still holds the queue
    queue.suspend();
    std::atomic<int> result{-1};
    std::atomic<bool> ran{false};
    std::thread waiter([&] { result = queue.sync([&] { ran = true; }) ? 1 : 0; });
    EXPECT_FALSE(testsupport::pollUntil([&] { return ran.load(); }, 150ms));
    queue.resume();
    waiter.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_TRUE(ran.load());
}

TEST(SerialQueue, ShutdownOfASuspendedQueueDropsItsTasksAndJoins) {
    std::atomic<int> ran{0};
    {
        // The inner scope destroys the queue before ran is read, so the check also covers tasks
        // that the destructor might run.
        SerialQueue queue;
        queue.suspend();
        queue.async([&] { ++ran; });
        queue.shutdown();
        EXPECT_TRUE(queue.isShutDown());
        // Resuming after shutdown must not bring the dropped task back.
        queue.resume();
        EXPECT_FALSE(queue.async([&] { ++ran; }));
    }
    EXPECT_EQ(ran.load(), 0);
}
