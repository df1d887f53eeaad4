#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace cobaltine {

// One 0.05 s wait of `killAll`: runs the current event loop on the main thread, sleeps elsewhere.
void retiringPollWait();

// Keeps the handles of replaced or stopped processes until they have really ended, so that at quit
// the application can wait for them and kill what is left. Holding a handle keeps its process
// object alive. `Handle` answers `isRunning()` and `kill9()`, each guarding its own state; the
// running state is asked outside this set's lock.
template <class Handle>
class RetiringProcessesOf {
public:
    using HandlePtr = std::shared_ptr<Handle>;

    void add(HandlePtr handle) {
        if (!handle) return;
        std::lock_guard guard(m_lock);
        pruneLocked();
        if (handle->isRunning()) m_handles.emplace(handle.get(), std::move(handle));
    }

    void prune() {
        std::lock_guard guard(m_lock);
        pruneLocked();
    }

    std::vector<HandlePtr> running() const {
        std::vector<HandlePtr> all;
        {
            std::lock_guard guard(m_lock);
            all.reserve(m_handles.size());
            for (const auto& [key, handle] : m_handles) all.push_back(handle);
        }
        std::erase_if(all, [](const HandlePtr& h) { return !h->isRunning(); });
        return all;
    }

    std::size_t count() const {
        std::lock_guard guard(m_lock);
        return m_handles.size();
    }

    // Waits up to `grace` for the kept processes to end, polling every 0.05 s (serving the main
    // thread's events meanwhile when called there), then kills those still running.
    void killAll(std::chrono::duration<double> grace) {
        const std::vector<HandlePtr> handles = running();
        if (handles.empty()) return;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(grace);
        const auto anyRunning = [&] {
            for (const auto& h : handles)
                if (h->isRunning()) return true;
            return false;
        };
        while (std::chrono::steady_clock::now() < deadline && anyRunning()) retiringPollWait();
        for (const auto& h : handles)
            if (h->isRunning()) h->kill9();
    }

private:
    void pruneLocked() {
        std::erase_if(m_handles, [](const auto& entry) { return !entry.second->isRunning(); });
    }

    mutable std::mutex m_lock;
    std::unordered_map<const Handle*, HandlePtr> m_handles;
};

// A child process of ours known by its pid and followed through a pidfd, so that neither the
// running test nor a kill can hit another process that later gets the same number. A child that
// has ended counts as not running even before it is collected.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    bool isRunning() const;
    // SIGKILL to the process group (the child leads its own), then to the child.
    void kill9();

private:
    const pid_t m_pid;
    int m_pidfd = -1;
};

using RetiringProcesses = RetiringProcessesOf<ChildProcess>;

}  // namespace cobaltine
