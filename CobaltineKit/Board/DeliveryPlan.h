#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Board/SendEligibility.h"

#include <QList>
#include <QString>

namespace cobaltine {

// Who of a list of consoles may be typed to now, who is left out and why, and the one line that says so.
// Orchestrator deliveries and loop runs plan with `of`. A plain value for any thread.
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

    // Splits `members` into those that may be typed to now and those skipped with their reason, with the
    // summary line ("Sent to 2 of 3 — Gamma is paused").
    static DeliveryPlan of(const QList<FleetMember>& members);

    bool operator==(const DeliveryPlan&) const = default;
};

}  // namespace cobaltine
