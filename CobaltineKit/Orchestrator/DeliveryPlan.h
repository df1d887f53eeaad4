#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Board/SendEligibility.h"

#include <QList>
#include <QString>

namespace cobaltine {

// Who of a list of consoles may be typed to now, who is left out and why, and the one line that says so.
// Made by `OrchestratorRouter::plan` for orchestrator deliveries and loops. A plain value for any thread.
struct DeliveryPlan {
    struct Skip {
        FleetMember member;
        SendEligibility reason = SendEligibility::eligible();  // never eligible, never busy with ready

        // The member's name, one space and the reason's phrase ("Gamma is paused").
        QString phrase() const;

        bool operator==(const Skip&) const = default;
    };

    QList<FleetMember> recipients;  // in the order given
    QList<Skip> skipped;            // in the order given
    QString summary;

    bool operator==(const DeliveryPlan&) const = default;
};

}  // namespace cobaltine
