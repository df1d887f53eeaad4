#pragma once

#include "CobaltineKit/Agents/RolloutMatcher.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace cobaltine {

// When Enter was last sent to one console, and what text it submitted when that is known. Written on
// the main thread; read from the log tail's queue and by the rollout matcher through `reader()` and
// `submissions()`, so the presses sit behind their own lock.
class EnterTracker {
public:
    static constexpr int capacity = 16;

    EnterTracker();

    // Keeps the newest `capacity` presses, oldest first.
    void press(const QDateTime& at, std::optional<QString> text = std::nullopt);
    std::optional<QDateTime> last() const;
    QList<QDateTime> presses() const;

    // Return a copy of the kept presses at every call, from any thread. They share the presses with the
    // tracker, so they stay valid after the tracker is gone.
    std::function<QList<QDateTime>()> reader() const;
    RolloutMatcher::Submissions submissions() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}  // namespace cobaltine
