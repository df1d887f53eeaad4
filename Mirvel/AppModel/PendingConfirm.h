#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

namespace cobaltine {

// The kit's accepted board action is not in this tree yet; this stand-in has the fields the confirmation shows
// and is replaced by the kit's own header when it arrives.
struct ValidatedAction {
    bool needsConfirm = false;
    QString summary;

    friend bool operator==(const ValidatedAction&, const ValidatedAction&) = default;
};

}  // namespace cobaltine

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
