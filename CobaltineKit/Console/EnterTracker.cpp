/*
 * Keeps a bounded history of Enter presses, with the submitted text where it is known. The list
 * and its mutex live in a shared State. The functions from reader and submissions hold that State
 * and not the tracker, so they may be called from another thread and outlive the tracker; each
 * call returns a new copy.
 */
#include "CobaltineKit/Console/EnterTracker.h"

#include <mutex>

namespace cobaltine {

struct EnterTracker::State {
    std::mutex lock;
    QList<RolloutMatcher::Submission> presses;

    QList<RolloutMatcher::Submission> copy() {
        std::lock_guard guard(lock);
        return presses;
    }
    QList<QDateTime> times() {
        std::lock_guard guard(lock);
        QList<QDateTime> at;
        at.reserve(presses.size());
        for (const RolloutMatcher::Submission& press : presses) at.append(press.at);
        return at;
    }
};

EnterTracker::EnterTracker() : m_state(std::make_shared<State>()) {}

void EnterTracker::press(const QDateTime& at, std::optional<QString> text) {
    std::lock_guard guard(m_state->lock);
    auto& presses = m_state->presses;
    presses.append({at, std::move(text)});
    // Drops the oldest presses from the front, so one press beyond capacity removes exactly one
    // entry.
    if (presses.size() > capacity) presses.remove(0, presses.size() - capacity);
}

std::optional<QDateTime> EnterTracker::last() const {
    std::lock_guard guard(m_state->lock);
    if (m_state->presses.isEmpty()) return std::nullopt;
    return m_state->presses.last().at;
}

QList<QDateTime> EnterTracker::presses() const { return m_state->times(); }

std::function<QList<QDateTime>()> EnterTracker::reader() const {
    return [state = m_state] { return state->times(); };
}

RolloutMatcher::Submissions EnterTracker::submissions() const {
    return [state = m_state] { return state->copy(); };
}

}  // namespace cobaltine
