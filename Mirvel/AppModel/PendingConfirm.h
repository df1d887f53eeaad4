#pragma once

#include "CobaltineKit/Orchestrator/ValidatedAction.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace mirvel {

// Orchestrator actions waiting for the user's OK: at most one per orchestrator, kept in
// `FleetState::pendingConfirms`. A value; main thread.
struct PendingConfirm {
    QList<cobaltine::ValidatedAction> actions;
    QString summary;    // the one line shown to the user
    QDateTime expires;  // after this the actions may no longer run
    QUuid workspaceId;  // the board they belong to

    friend bool operator==(const PendingConfirm&, const PendingConfirm&) = default;
};

}  // namespace mirvel
