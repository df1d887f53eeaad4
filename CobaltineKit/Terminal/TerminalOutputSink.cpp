#include "CobaltineKit/Terminal/TerminalOutputSink.h"

namespace cobaltine {

void TerminalOutputSink::send(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    bool crossed = false;
    {
        std::lock_guard lock(m_mutex);
        const bool wasEmpty = m_backlog == 0;
        m_chunks.push_back(bytes);
        m_backlog += static_cast<std::size_t>(bytes.size());
        if (!m_paused && m_backlog > highWater) {
            m_paused = true;
            crossed = true;
        }
        if (wasEmpty && m_wake) m_wake();
    }
    if (crossed) reportPause();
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
    if (m_wake && m_backlog > 0) m_wake();
}

bool TerminalOutputSink::take(QByteArray& out, std::size_t maxBytes) {
    out.resize(0);
    bool resumed = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_chunks.empty()) return false;
        while (!m_chunks.empty() && static_cast<std::size_t>(out.size()) < maxBytes) {
            const QByteArray& front = m_chunks.front();
            const std::size_t available = static_cast<std::size_t>(front.size()) - m_frontOffset;
            const std::size_t wanted = maxBytes - static_cast<std::size_t>(out.size());
            if (m_frontOffset == 0 && available <= wanted && out.isEmpty()) {
                out = front;  // shares the chunk's data
            } else {
                const std::size_t n = std::min(available, wanted);
                out.append(front.constData() + m_frontOffset, static_cast<qsizetype>(n));
                if (n < available) {
                    m_frontOffset += n;
                    break;
                }
            }
            m_frontOffset = 0;
            m_chunks.pop_front();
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
    const bool paused = isPaused();
    if (paused == m_reportedPaused) return;
    m_reportedPaused = paused;
    if (m_backpressure) m_backpressure(paused);
}

}  // namespace cobaltine
