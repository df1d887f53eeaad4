#pragma once

#include "CobaltineKit/Pty/PTYSpawning.h"

#include <array>
#include <atomic>
#include <mutex>
#include <optional>

namespace cobaltine {

class SerialQueue;

// A child in its own session on a pseudo-terminal. A reader thread (the read queue) runs every output
// callback and then the exit callback; writes run on a write queue, delayed termination signals on an
// escalation queue, and a waiter thread per child collects it. The object lives until its exit has been
// delivered, whoever drops the last reference.
class PTYProcess final : public PTYHandle, public std::enable_shared_from_this<PTYProcess> {
public:
    // Throws PTYError when the pseudo-terminal or the child cannot be created.
    static std::shared_ptr<PTYProcess> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                             PTYExitHandler onExit);
    ~PTYProcess() override;

    int pid() const override { return pid_; }
    bool isRunning() const override;
    void write(const QByteArray& bytes) override;
    void resize(PTYSize size) override;
    void terminate() override;
    void kill9() override;
    void sendSignal(int signalNumber) override;
    void pauseReading() override;
    void resumeReading() override;

private:
    PTYProcess(int pid, int masterFd, int wakeFd, PTYOutputHandler onOutput, PTYExitHandler onExit);

    void start();
    void wake();
    void readerMain();
    // Reads until the master would block, ends, or the limit (0: none) is reached; returns at a pause
    // unless draining.
    void readLoop(int fd, int limit, bool drain);
    void waiterMain();
    void handleExit(int fd, int status);
    void writeAll(const QByteArray& bytes);
    void signalUnlessReaped(int signalNumber);

    const int pid_;
    const int wakeFd_;  // eventfd that wakes the reader: exit collected, reading paused or resumed
    std::unique_ptr<SerialQueue> writeQueue_;
    std::unique_ptr<SerialQueue> escalationQueue_;  // made on the first terminate(), under lock_

    mutable std::mutex lock_;
    std::optional<int> masterFd_;       // guarded; present until the exit has been delivered
    bool reaped_ = false;               // guarded; no signal is sent once the child is collected
    std::optional<int> exitStatus_;     // guarded; the wait status, handed from the waiter to the reader

    std::atomic<bool> paused_{false};
    bool reachedEOF_ = false;  // reader thread only
    std::array<char, 65536> readBuffer_;
    PTYOutputHandler onOutput_;
    PTYExitHandler onExit_;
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
