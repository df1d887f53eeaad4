/*
 * Derives two judgements from one console snapshot, whether it can be typed to now and which board
 * category it counts in.
 */
#include "CobaltineKit/Board/FleetMember.h"

namespace cobaltine {

SendEligibility FleetMember::sendEligibility() const {
    return SendEligibility::evaluate(agent, isRunning, isPaused, state, resumePending, hasUnsentDraft);
}

FleetCategory FleetMember::category() const {
    // Tested before isPaused, so a console that is both paused and not running counts as finished.
    if (!isRunning) return FleetCategory::finished;
    if (isPaused) return FleetCategory::idle;
    switch (state) {
    case ConsoleState::ready: return FleetCategory::idle;
    case ConsoleState::working: return FleetCategory::working;
    case ConsoleState::needsYou:
    case ConsoleState::error: return FleetCategory::waiting;
    case ConsoleState::exited: return FleetCategory::finished;
    }
    return FleetCategory::finished;
}

}  // namespace cobaltine
