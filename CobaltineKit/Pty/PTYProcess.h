#pragma once

#include "CobaltineKit/Pty/PTYSpawning.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace cobaltine {

class SerialQueue;

// A child in its own session on a pseudo-terminal. A launch queue shared by all opens each terminal and starts its
// reader thread; the reader starts the child, then runs every output
// callback and then the exit callback; writes run on a write queue, delayed termination signals on an
// escalation queue, and a waiter thread per child collects it. The object lives until its exit has been
// delivered, whoever drops the last reference.
class PTYProcess final : public PTYHandle, public std::enable_shared_from_this<PTYProcess> {
public:
    // Throws PTYError when the folder is missing or no descriptor is left; a terminal or child that cannot be
    // made later ends with exit code 126 (and a warning), a program that cannot run with 127.
    static std::shared_ptr<PTYProcess> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                             PTYExitHandler onExit);
    ~PTYProcess() override;

    // Holds back the starts queued from now on until released or until `limit` has passed, so that the
    // window's first frame is not slowed by many children starting together. A caller that needs a held child
    // (its pid, a signal, a write) releases the hold. Any thread.
    static void holdLaunches(std::chrono::milliseconds limit);
    static void releaseLaunches();
    static bool launchesHeld();

    // Waits for the start on the reader thread (a moment). 0 when the program could not be run (its exit,
    // 126 or 127, is still delivered).
    int pid() const override;
    bool isRunning() const override;
    void write(const QByteArray& bytes) override;
    void resize(PTYSize size) override;
    void terminate() override;
    void kill9() override;
    void sendSignal(int signalNumber) override;
    void pauseReading() override;
    void resumeReading() override;

private:
    struct PendingLaunch;

    PTYProcess(PTYSize size, int wakeFd, PTYOutputHandler onOutput, PTYExitHandler onExit);

    // Launch queue: opens the terminal and starts the reader.
    void openAndStart();
    // No terminal or reader could be made: the exit (126) is delivered at once.
    void failStart();
    // Reader thread, first: starts the child and its waiter.
    void launchChild();
    void wake();
    void readerMain();
    // Reads until the master would block, ends, or the limit of reads (0: none) is reached, handing the output on
    // in pieces of up to the buffer's size, the last before it returns; returns at a pause unless draining.
    void readLoop(int fd, int limit, bool drain);
    void waiterMain(pid_t pid);
    void handleExit(int fd, int status);
    void writeAll(const QByteArray& bytes);
    void signalUnlessReaped(int signalNumber);
    // Waits until the child was started or failed to; the hold is released first. Under m_lock.
    void waitLaunched(std::unique_lock<std::mutex>& guard) const;

    const int m_wakeFd;  // eventfd that wakes the reader: exit collected, reading paused or resumed
    std::unique_ptr<PendingLaunch> m_pending;        // until the reader has started the child
    std::unique_ptr<SerialQueue> m_writeQueue;       // made on the first write(), under m_lock
    std::unique_ptr<SerialQueue> m_escalationQueue;  // made on the first terminate(), under m_lock

    mutable std::mutex m_lock;
    mutable std::condition_variable m_launchedChanged;
    bool m_launched = false;          // guarded; the child was started, or failed to
    int m_pid = 0;                    // guarded; set once launched
    std::optional<int> m_masterFd;    // guarded; present from the terminal's opening until the exit is delivered
    PTYSize m_size;                   // guarded
    bool m_reaped = false;            // guarded; no signal is sent once the child is collected
    std::optional<int> m_exitStatus;  // guarded; the wait status, handed from the waiter to the reader

    std::atomic<bool> m_paused{false};
    bool m_reachedEOF = false;  // reader thread only
    std::array<char, 65536> m_readBuffer;
    PTYOutputHandler m_onOutput;
    PTYExitHandler m_onExit;
};

// The real spawner: children in pseudo-terminals.
class RealPTYSpawner final : public PTYSpawning {
public:
    std::shared_ptr<PTYHandle> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                     PTYExitHandler onExit) override {
        return PTYProcess::spawn(spec, size, std::move(onOutput), std::move(onExit));
    }
};

}  // namespace cobaltine
