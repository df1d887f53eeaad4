/*
 * Decides whether a console may be typed into and words the refusal. evaluate() runs its checks in
 * a fixed order and returns the first that applies, so one value holds one reason even when
 * several hold; reason() and busyState() then read that value.
 */
#include "CobaltineKit/Board/SendEligibility.h"

namespace cobaltine {

SendEligibility SendEligibility::evaluate(AgentKind agent, bool isRunning, bool isPaused, ConsoleState state,
                                          bool resumePending, bool hasUnsentDraft) {
    // Comes first, so a shell that has stopped is still reported as a Terminal, not as not
    // running.
    if (agent == AgentKind::zsh) return terminal();
    if (!isRunning) return notRunning();
    if (isPaused) return paused();
    // Qualified because the bool parameter of the same name hides the factory function here.
    if (resumePending) return SendEligibility::resumePending();
    if (hasUnsentDraft) return draftPending();
    if (state == ConsoleState::ready) return eligible();
    return busy(state);
}

std::optional<ConsoleState> SendEligibility::busyState() const {
    // The other kinds hold a filler `ready` in m_state, which must not be passed off as a real
    // state.
    if (m_kind != Kind::busy) return std::nullopt;
    return m_state;
}

std::optional<QString> SendEligibility::reason() const {
    switch (m_kind) {
    case Kind::busy:
        switch (m_state) {
        case ConsoleState::working: return QStringLiteral("is working");
        case ConsoleState::needsYou: return QStringLiteral("is waiting on you");
        case ConsoleState::error: return QStringLiteral("has an error");
        case ConsoleState::exited: return QStringLiteral("has stopped");
        // evaluate() turns ready into eligible, so this arises only for a value built directly
        // with busy().
        case ConsoleState::ready: return std::nullopt;
        }
        return std::nullopt;
    case Kind::eligible: return std::nullopt;
    case Kind::terminal: return QStringLiteral("is a Terminal");
    case Kind::notRunning: return QStringLiteral("is not running");
    case Kind::paused: return QStringLiteral("is paused");
    case Kind::resumePending: return QStringLiteral("is waiting for its resume answer");
    case Kind::draftPending: return QStringLiteral("has an unsent brief");
    }
    return std::nullopt;
}

}  // namespace cobaltine
