#pragma once

#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"

#include <QString>

#include <optional>

namespace cobaltine {

// Whether text may be typed into a console now, and if not, why not. Loops, orchestrators and hand-offs ask it
// before they type. A plain value for any thread.
class SendEligibility {
public:
    // In declaration order; only `busy` carries a state.
    enum class Kind { busy, eligible, terminal, notRunning, paused, resumePending, draftPending };

    static SendEligibility busy(ConsoleState state) { return SendEligibility(Kind::busy, state); }
    static SendEligibility eligible() { return SendEligibility(Kind::eligible); }
    static SendEligibility terminal() { return SendEligibility(Kind::terminal); }
    static SendEligibility notRunning() { return SendEligibility(Kind::notRunning); }
    static SendEligibility paused() { return SendEligibility(Kind::paused); }
    static SendEligibility resumePending() { return SendEligibility(Kind::resumePending); }
    static SendEligibility draftPending() { return SendEligibility(Kind::draftPending); }

    // The first rule that applies: a plain shell is never typed to; then not running, paused, a resume offer
    // open, an unsent draft; then ready is eligible and every other state busy.
    static SendEligibility evaluate(AgentKind agent, bool isRunning, bool isPaused, ConsoleState state,
                                    bool resumePending, bool hasUnsentDraft);

    Kind kind() const { return m_kind; }
    // The state of a `busy` value; none for the other cases.
    std::optional<ConsoleState> busyState() const;

    // Why text can't be typed now, worded to follow the console's name ("is working"); none when it can.
    std::optional<QString> reason() const;

    bool operator==(const SendEligibility&) const = default;

private:
    explicit SendEligibility(Kind kind, ConsoleState state = ConsoleState::ready) : m_kind(kind), m_state(state) {}

    Kind m_kind;
    ConsoleState m_state;  // ready unless busy, so that equality compares it only where it means something
};

}  // namespace cobaltine
