/*
 * Drains a descriptor on a detached thread into a buffer that callers collect with a deadline.
 * Each way out of reading goes through finish, which releases the waiters.
 */
#include "CobaltineKit/Agents/PipeReader.h"

#include <cerrno>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace cobaltine {

namespace {

constexpr qsizetype kChunkBytes = 65536;

}  // namespace

std::shared_ptr<PipeReader> PipeReader::start(int fd, qsizetype keepLast) {
    std::shared_ptr<PipeReader> reader(new PipeReader(keepLast));
    if (fd < 0) {
        reader->finish();
        return reader;
    }
    try {
        // The lambda's shared pointer keeps the reader alive until the loop ends, even if the
        // caller drops its own.
        std::thread([reader, fd] { reader->readLoop(fd); }).detach();
    } catch (const std::system_error&) {
        ::close(fd);
        reader->finish();
    }
    return reader;
}

void PipeReader::readLoop(int fd) {
    QByteArray chunk(kChunkBytes, Qt::Uninitialized);
    for (;;) {
        // Reads without the lock, so value can time out and return while this blocks.
        const ssize_t count = ::read(fd, chunk.data(), static_cast<size_t>(chunk.size()));
        if (count > 0) {
            std::lock_guard guard(m_lock);
            m_buffer.append(chunk.constData(), count);
            // With m_keepLast at 10, a buffer of 8 that gains 5 bytes loses its first 3.
            if (m_keepLast >= 0 && m_buffer.size() > m_keepLast) m_buffer.remove(0, m_buffer.size() - m_keepLast);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        break;  // end of file, or a failure that reading again would not mend
    }
    ::close(fd);
    finish();
}

void PipeReader::finish() {
    {
        std::lock_guard guard(m_lock);
        m_finished = true;
    }
    m_changed.notify_all();
}

QByteArray PipeReader::value(std::chrono::steady_clock::time_point deadline, bool* complete) {
    std::unique_lock guard(m_lock);
    // The predicate covers spurious wakeups and a pipe that finished before the call.
    m_changed.wait_until(guard, deadline, [this] { return m_finished; });
    if (complete) *complete = m_finished;
    return m_buffer;
}

}  // namespace cobaltine
