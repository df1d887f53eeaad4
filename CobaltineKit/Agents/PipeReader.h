#pragma once

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace cobaltine {

// Reads one pipe of a child to its end on a thread of its own, so a blocked read never holds up a
// shared pool. The thread owns the descriptor and keeps reading after the caller has stopped waiting
// (late bytes are dropped with it); its state is guarded by the reader's own lock.
class PipeReader {
public:
    // Takes ownership of `fd` and starts reading it. With `keepLast` at 0 or more, only the last `keepLast`
    // bytes are kept, however much the pipe carries.
    static std::shared_ptr<PipeReader> start(int fd, qsizetype keepLast = -1);

    // Blocks until the pipe reached its end or `deadline` passed; returns every byte read by then.
    // `complete` tells which of the two it was.
    QByteArray value(std::chrono::steady_clock::time_point deadline, bool* complete = nullptr);

    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

private:
    explicit PipeReader(qsizetype keepLast) : m_keepLast(keepLast) {}
    // Runs on the reader's own thread.
    void readLoop(int fd);
    void finish();

    std::mutex m_lock;
    std::condition_variable m_changed;
    QByteArray m_buffer;
    bool m_finished = false;
    const qsizetype m_keepLast;  // negative: everything
};

}  // namespace cobaltine
