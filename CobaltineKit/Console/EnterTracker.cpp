#include "CobaltineKit/Console/EnterTracker.h"

#include <mutex>

namespace cobaltine {

struct EnterTracker::State {
    std::mutex lock;
    QList<QDateTime> presses;

    QList<QDateTime> copy() {
        std::lock_guard guard(lock);
        return presses;
    }
};

EnterTracker::EnterTracker() : m_state(std::make_shared<State>()) {}

void EnterTracker::press(const QDateTime& at) {
    std::lock_guard guard(m_state->lock);
    auto& presses = m_state->presses;
    presses.append(at);
    if (presses.size() > capacity) presses.remove(0, presses.size() - capacity);
}

std::optional<QDateTime> EnterTracker::last() const {
    std::lock_guard guard(m_state->lock);
    if (m_state->presses.isEmpty()) return std::nullopt;
    return m_state->presses.last();
}

QList<QDateTime> EnterTracker::presses() const { return m_state->copy(); }

std::function<QList<QDateTime>()> EnterTracker::reader() const {
    return [state = m_state] { return state->copy(); };
}

}  // namespace cobaltine
