#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace cobaltine {

// The ordered queue between the threads that produce a console's output (the pseudo-terminal
// read thread, notices from the main thread) and the engine that parses it on the main thread.
// Nothing is ever dropped: past the high-water mark the producer is asked to pause, and told to
// resume once the consumer has worked the backlog down below the low-water mark. Sends are copied
// into chunks of `chunkBytes`, and the storage of taken chunks comes back for later sends, so a flood
// of small reads costs neither an allocation nor a hand-over each.
class TerminalOutputSink {
public:
    // About two parse slices: a child that writes faster than the frames' parse budget takes in then waits in
    // its terminal's own buffer, rather than its reader queueing megabytes here while the child and the reader
    // take the cores from the GUI thread.
    static constexpr std::size_t highWater = 128 * 1024;
    static constexpr std::size_t lowWater = 32 * 1024;
    static constexpr std::size_t chunkBytes = 64 * 1024;

    // Called (on any thread, never with the queue's lock held) when the producer should pause
    // (true) or may resume (false); successive calls always alternate. A handler set while the
    // queue is paused is called with true at once.
    using BackpressureHandler = std::function<void(bool paused)>;
    // Called (on any thread, under the queue's lock; must only post) when the queue turns non-empty.
    using WakeHandler = std::function<void()>;

    // Thread-safe.
    void send(QByteArrayView bytes);
    void sendText(const QString& text);
    void setBackpressureHandler(BackpressureHandler handler);

    // Consumer side.
    void setWakeHandler(WakeHandler handler);
    // Moves the oldest queued bytes, up to `maxBytes` and from one chunk, into `out`: a whole chunk
    // without a copy. What `out` held is dropped and its storage may serve later sends. Returns false
    // when nothing was queued.
    bool take(QByteArray& out, std::size_t maxBytes);
    std::size_t backlog() const;
    bool isPaused() const;

private:
    // Under m_mutex.
    QByteArray freshChunk(std::size_t bytes);
    void keepStorage(QByteArray&& spent);
    void reportPause();

    mutable std::mutex m_mutex;
    std::deque<QByteArray> m_chunks;  // only the last one grows
    std::vector<QByteArray> m_spares;  // empty, with the room of a chunk
    std::size_t m_frontOffset = 0;
    std::size_t m_backlog = 0;
    bool m_paused = false;
    WakeHandler m_wake;

    std::mutex m_reportMutex;  // keeps pause reports in the order of the state they report
    bool m_reportedPaused = false;
    BackpressureHandler m_backpressure;
};

}  // namespace cobaltine
