/*
 * Runs tasks one at a time on a worker thread that takes them from a map ordered by due time.
 * Posting inserts under the mutex and wakes the worker, which releases the mutex while a task
 * runs, so a task may itself post, suspend or shut down. The queue object and the thread share
 * ownership of the state, which therefore survives when a task destroys its own queue. Shutdown is
 * final, as the stopping flag is never cleared.
 */
#include "CobaltineKit/Base/SerialQueue.h"

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace cobaltine {

struct SerialQueue::State {
    std::string label;
    std::mutex mutex;
    std::condition_variable wake;
    // Keyed by (due time, sequence) so equal due times keep FIFO order.
    std::map<std::pair<std::chrono::steady_clock::time_point, unsigned long long>, Task> tasks;
    unsigned long long sequence = 0;
    int suspensions = 0;
    bool stopping = false;
    std::thread worker;
    std::thread::id workerId;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (stopping) return;
            if (tasks.empty() || suspensions > 0) {
                // A suspended queue waits without a deadline even when a delayed task falls due.
                // The loop tests every condition again after a wake, so a spurious one does no
                // harm.
                wake.wait(lock);
                continue;
            }
            auto first = tasks.begin();
            // A copy: the node may be gone (shutdown, earlier task) once the wait releases the lock.
            const auto due = first->first.first;
            if (due > std::chrono::steady_clock::now()) {
                // Posting a task that is due earlier ends this wait, and the loop then looks at
                // the new first entry.
                wake.wait_until(lock, due);
                continue;
            }
            Task task = std::move(first->second);
            tasks.erase(first);
            lock.unlock();
            task();
            task = nullptr;  // destroy captures outside the lock
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label) : m_state(std::make_shared<State>()) {
    m_state->label = std::move(label);
    std::shared_ptr<State> state = m_state;
    // The worker locks this mutex before anything else, so no task can run, and ask isCurrent,
    // until the thread and its id are stored.
    std::lock_guard lock(m_state->mutex);
    m_state->worker = std::thread([state] { state->run(); });
    m_state->workerId = m_state->worker.get_id();
}

SerialQueue::~SerialQueue() { shutdown(); }

const std::string& SerialQueue::label() const { return m_state->label; }

bool SerialQueue::async(Task task) { return asyncAfter(Duration::zero(), std::move(task)); }

bool SerialQueue::asyncAfter(Duration delay, Task task) {
    if (!task) return false;
    std::lock_guard lock(m_state->mutex);
    if (m_state->stopping) return false;
    const auto due = std::chrono::steady_clock::now() + (delay > Duration::zero() ? delay : Duration::zero());
    // An immediate task is due now, so a delayed task whose time has already come runs before it.
    // The sequence number settles ties: of two tasks due at the same instant, number 4 runs before
    // number 5.
    m_state->tasks.emplace(std::make_pair(due, m_state->sequence++), std::move(task));
    m_state->wake.notify_one();
    return true;
}

bool SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return true;
    }
    // A task dropped by a shutdown destroys its promise, which wakes the waiter with broken_promise.
    auto promise = std::make_shared<std::promise<void>>();
    std::future<void> done = promise->get_future();
    // Capturing the caller's task by reference works because this call blocks until the wrapper
    // has run or been destroyed.
    if (!async([promise, &task] {
            task();
            promise->set_value();
        }))
        return false;
    // Leaves the queued wrapper as the only owner of the promise. With a share kept here, dropping
    // the wrapper would not break the promise and the wait below would never end.
    promise.reset();
    try {
        done.get();
        return true;
    } catch (const std::future_error&) {
        return false;
    }
}

void SerialQueue::suspend() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->suspensions;
}

void SerialQueue::resume() {
    std::lock_guard lock(m_state->mutex);
    if (m_state->suspensions == 0) return;
    if (--m_state->suspensions == 0) m_state->wake.notify_one();
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == m_state->workerId; }

void SerialQueue::shutdown() {
    std::map<std::pair<std::chrono::steady_clock::time_point, unsigned long long>, Task> dropped;
    std::thread worker;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
        dropped.swap(m_state->tasks);
        worker = std::move(m_state->worker);
        m_state->wake.notify_all();
    }
    dropped.clear();  // captured objects die outside the lock
    // The first call moved the thread out, so a later call finds nothing to join and returns at
    // once, even if the worker is still finishing its task.
    if (!worker.joinable()) return;
    if (worker.get_id() == std::this_thread::get_id()) {
        worker.detach();  // the worker holds the shared state and ends after this task
    } else {
        worker.join();
    }
}

bool SerialQueue::isShutDown() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->stopping;
}

}  // namespace cobaltine
