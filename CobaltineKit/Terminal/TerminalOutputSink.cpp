/*
 * Passes bytes from the sending threads to the consumer through a deque of chunks, both ends
 * working under m_mutex. Sending appends to the last chunk and taking removes from the front one;
 * both adjust m_backlog, whose crossings of the two marks flip m_paused. A flip is reported only
 * after m_mutex is released, through reportPause, which locks m_reportMutex first and m_mutex
 * second. Emptied chunks return through keepStorage and go out again through freshChunk.
 */
#include "CobaltineKit/Terminal/TerminalOutputSink.h"

#include <algorithm>

namespace cobaltine {

namespace {

// Spare storage kept for sends: a consumer that takes one chunk while the producer fills the next
// needs two.
constexpr std::size_t kKeptSpares = 2;

}  // namespace

void TerminalOutputSink::send(QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    const auto size = static_cast<std::size_t>(bytes.size());
    bool crossed = false;
    {
        std::lock_guard lock(m_mutex);
        const bool wasEmpty = m_backlog == 0;
        if (m_chunks.empty() ||
            static_cast<std::size_t>(m_chunks.back().capacity() - m_chunks.back().size()) < size)
            m_chunks.push_back(freshChunk(size));
        m_chunks.back().append(bytes);
        m_backlog += size;
        // The gap between the marks prevents flapping: a backlog of 131073 bytes pauses, and only
        // one of 32767 or fewer resumes.
        if (!m_paused && m_backlog > highWater) {
            m_paused = true;
            crossed = true;
        }
        if (wasEmpty && m_wake) m_wake();
    }
    if (crossed) reportPause();
}

QByteArray TerminalOutputSink::freshChunk(std::size_t bytes) {
    // Only the last spare is looked at. A send of 200000 bytes fits no spare, as those hold at
    // most 131072, and gets a chunk reserved for its own size.
    if (!m_spares.empty() && static_cast<std::size_t>(m_spares.back().capacity()) >= bytes) {
        QByteArray chunk = std::move(m_spares.back());
        m_spares.pop_back();
        return chunk;
    }
    QByteArray chunk;
    chunk.reserve(static_cast<qsizetype>(std::max(bytes, chunkBytes)));
    return chunk;
}

// Storage of a chunk's size that nobody else holds is kept for a later send.
void TerminalOutputSink::keepStorage(QByteArray&& spent) {
    const auto capacity = static_cast<std::size_t>(spent.capacity());
    if (m_spares.size() >= kKeptSpares || !spent.isDetached() || capacity < chunkBytes || capacity > 2 * chunkBytes)
        return;
    // Unlike clear(), resizing to zero keeps the allocation, which is what makes the spare worth
    // having.
    spent.resize(0);
    m_spares.push_back(std::move(spent));
}

void TerminalOutputSink::sendText(const QString& text) { send(text.toUtf8()); }

void TerminalOutputSink::setBackpressureHandler(BackpressureHandler handler) {
    std::lock_guard lock(m_reportMutex);
    m_backpressure = std::move(handler);
    // A producer taken on while the queue is over the mark starts paused.
    if (m_backpressure && m_reportedPaused) m_backpressure(true);
}

void TerminalOutputSink::setWakeHandler(WakeHandler handler) {
    std::lock_guard lock(m_mutex);
    m_wake = std::move(handler);
    // The queue may have turned non-empty before this handler was set, and send does not wake
    // again while bytes are waiting.
    if (m_wake && m_backlog > 0) m_wake();
}

bool TerminalOutputSink::take(QByteArray& out, std::size_t maxBytes) {
    bool resumed = false;
    {
        std::lock_guard lock(m_mutex);
        keepStorage(std::move(out));
        out = QByteArray();
        if (m_chunks.empty()) return false;
        QByteArray& front = m_chunks.front();
        const std::size_t available = static_cast<std::size_t>(front.size()) - m_frontOffset;
        if (m_frontOffset == 0 && available <= maxBytes) {
            out = std::move(front);
            m_chunks.pop_front();
        } else {
            // With 65536 bytes in front and a limit of 50000, this call copies 50000 and the next
            // one the other 15536. A limit of 0 still takes one byte, so a draining loop advances.
            const std::size_t n = std::min(available, std::max<std::size_t>(maxBytes, 1));
            out = QByteArray(front.constData() + m_frontOffset, static_cast<qsizetype>(n));
            m_frontOffset += n;
            if (m_frontOffset == static_cast<std::size_t>(front.size())) {
                m_frontOffset = 0;
                keepStorage(std::move(front));
                m_chunks.pop_front();
            }
        }
        m_backlog -= static_cast<std::size_t>(out.size());
        if (m_paused && m_backlog < lowWater) {
            m_paused = false;
            resumed = true;
        }
    }
    if (resumed) reportPause();
    return true;
}

std::size_t TerminalOutputSink::backlog() const {
    std::lock_guard lock(m_mutex);
    return m_backlog;
}

bool TerminalOutputSink::isPaused() const {
    std::lock_guard lock(m_mutex);
    return m_paused;
}

void TerminalOutputSink::reportPause() {
    std::lock_guard report(m_reportMutex);
    // The state is read afresh because another thread may have flipped it since the caller
    // released m_mutex; a pause already undone is then not reported.
    const bool paused = isPaused();
    if (paused == m_reportedPaused) return;
    m_reportedPaused = paused;
    if (m_backpressure) m_backpressure(paused);
}

}  // namespace cobaltine
