#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace cobaltine {

// One worker thread running tasks in FIFO order; delayed tasks run in order of their due time.
// Stands in for a serial dispatch queue. Destroying the queue shuts it down.
class SerialQueue {
public:
    using Task = std::function<void()>;
    using Duration = std::chrono::steady_clock::duration;

    explicit SerialQueue(std::string label = {});
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;

    // Returns false (and drops the task) once the queue is shut down.
    bool async(Task task);
    bool asyncAfter(Duration delay, Task task);

    // Runs the task on the queue and waits for it. Called on the queue itself, it runs inline.
    // Returns false when the queue is shut down.
    bool sync(const Task& task);

    // Whether the caller runs on this queue's worker thread.
    bool isCurrent() const;

    // Holds back every task not yet started, delayed ones whose time comes meanwhile included, until as
    // many `resume` calls as `suspend` calls; the running task finishes. Then the held-back tasks run in
    // their usual order. A `resume` without a `suspend` does nothing. A `sync` waits through a suspension.
    void suspend();
    void resume();

    // Stops taking tasks, drops those not yet started, waits for the running one and joins the worker.
    // Safe to call more than once and from a task of the queue itself (then it does not wait).
    void shutdown();
    bool isShutDown() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace cobaltine
