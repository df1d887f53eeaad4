#pragma once

#include "CobaltineKit/Board/FleetCategory.h"
#include "CobaltineKit/Board/SendEligibility.h"
#include "CobaltineKit/Records/AgentKind.h"
#include "CobaltineKit/Records/ConsoleState.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace cobaltine {

// One console as loops, orchestrators, the board map and the live panel see it: a read-only snapshot the
// application model builds from a live console. A plain value for any thread.
struct FleetMember {
    QUuid id;
    QString name;
    AgentKind agent = AgentKind::claude;
    QUuid workspaceId;
    std::optional<QUuid> teamId;
    ConsoleState state = ConsoleState::ready;
    QDateTime stateSince;
    bool isRunning = false;
    bool isPaused = false;        // stopped by the user's pause
    bool resumePending = false;   // an open resume offer
    bool hasUnsentDraft = false;  // typed and not yet submitted

    SendEligibility sendEligibility() const;
    // Stopped consoles are finished; paused ones idle, whatever their state; the rest by their state.
    FleetCategory category() const;

    bool operator==(const FleetMember&) const = default;
};

}  // namespace cobaltine
