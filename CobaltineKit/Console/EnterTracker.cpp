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

EnterTracker::EnterTracker() : state_(std::make_shared<State>()) {}

void EnterTracker::press(const QDateTime& at) {
    std::lock_guard guard(state_->lock);
    auto& presses = state_->presses;
    presses.append(at);
    if (presses.size() > capacity) presses.remove(0, presses.size() - capacity);
}

std::optional<QDateTime> EnterTracker::last() const {
    std::lock_guard guard(state_->lock);
    if (state_->presses.isEmpty()) return std::nullopt;
    return state_->presses.last();
}

QList<QDateTime> EnterTracker::presses() const { return state_->copy(); }

std::function<QList<QDateTime>()> EnterTracker::reader() const {
    return [state = state_] { return state->copy(); };
}

}  // namespace cobaltine
