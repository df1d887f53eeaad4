#pragma once

#include <QDateTime>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {

// When Enter was last sent to one console. Written on the main thread; read from the log tail's
// queue and by the rollout matcher through `reader()`, so the times sit behind their own lock.
class EnterTracker {
public:
    static constexpr int capacity = 16;

    EnterTracker();

    // Keeps the newest `capacity` times, oldest first.
    void press(const QDateTime& at);
    std::optional<QDateTime> last() const;
    QList<QDateTime> presses() const;

    // Returns a copy of the kept times at every call, from any thread. It shares the times with the
    // tracker, so it stays valid after the tracker is gone.
    std::function<QList<QDateTime>()> reader() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace cobaltine
