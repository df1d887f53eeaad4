#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace mirvel {

// A timer an object keeps while it runs (a periodic refresh, a scheduler's tick), made its child. Letting it go
// stops it and deletes it on the next pass of the event loop, so it may be let go from inside its own timeout.
// Main thread.
class OwnedTimer {
public:
    explicit OwnedTimer(QObject* owner) : m_owner(owner) {}
    OwnedTimer(const OwnedTimer&) = delete;
    OwnedTimer& operator=(const OwnedTimer&) = delete;

    QTimer* get() const { return m_timer.data(); }
    // Keeps `timer` (none: keeps nothing), letting the one kept before go.
    void adopt(QTimer* timer) {
        if (m_timer == timer) return;
        release();
        if (timer) timer->setParent(m_owner);
        m_timer = timer;
    }
    void release() {
        if (!m_timer) return;
        m_timer->stop();
        // Later, since the timer may be the one whose timeout is running now.
        m_timer->deleteLater();
        m_timer.clear();
    }

private:
    QObject* const m_owner;
    QPointer<QTimer> m_timer;
};

}  // namespace mirvel
