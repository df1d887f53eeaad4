#pragma once

#include <optional>

namespace cobaltine {

// The phase of a scroll event within a touchpad gesture, or of its momentum; `none` for a plain wheel. The board
// controller maps the toolkit's phases onto these.
enum class WheelPhase { none, mayBegin, began, changed, stationary, ended, cancelled };

// Keeps one routing decision for a whole scroll gesture, so that a gesture that starts over the board keeps
// panning it when the pointer passes over a card, from may-begin through its momentum. `Route` is the board
// controller's own choice of target. A value owned by the board controller on the main thread.
template <typename Route>
class WheelGestureLatch {
public:
    // The route for this event. `decide` works it out and is called only when the latch needs a fresh decision.
    // Events without any phase are routed on their own and leave the latch untouched.
    template <typename Decide>
    Route route(WheelPhase phase, WheelPhase momentum, Decide&& decide) {
        if (phase == WheelPhase::none && momentum == WheelPhase::none) return decide();
        switch (phase) {
        case WheelPhase::none: break;  // momentum: the previous phase stays
        case WheelPhase::mayBegin: m_previousPhase = phase; return decideAfresh(decide);
        case WheelPhase::began: {
            const bool afterMayBegin = m_previousPhase == WheelPhase::mayBegin;
            m_previousPhase = phase;
            if (!afterMayBegin || !m_hasRoute) return decideAfresh(decide);
            return m_route;
        }
        default: m_previousPhase = phase; break;
        }
        if (m_hasRoute) return m_route;
        return decideAfresh(decide);
    }

    // Forgets the latched route and the previous phase.
    void reset() {
        m_hasRoute = false;
        m_route = Route();
        m_previousPhase = WheelPhase::none;
    }

    std::optional<Route> latched() const { return m_hasRoute ? std::optional<Route>(m_route) : std::nullopt; }
    WheelPhase previousPhase() const { return m_previousPhase; }

private:
    template <typename Decide>
    Route decideAfresh(Decide& decide) {
        m_route = decide();
        m_hasRoute = true;
        return m_route;
    }

    // A value and a flag rather than an optional, which GCC 12 misreads as used uninitialised.
    Route m_route{};
    bool m_hasRoute = false;
    WheelPhase m_previousPhase = WheelPhase::none;
};

}  // namespace cobaltine
