/*
 * Tallies members by category in one pass at construction, so later lookups don't walk the list
 * again.
 */
#include "CobaltineKit/Board/FleetCounts.h"

namespace cobaltine {

// The total comes from the list's size, not from adding up the categories.
FleetCounts::FleetCounts(const QList<FleetMember>& members) : all(members.size()) {
    for (const FleetMember& member : members) {
        switch (member.category()) {
        case FleetCategory::working: ++working; break;
        case FleetCategory::waiting: ++waiting; break;
        case FleetCategory::idle: ++idle; break;
        case FleetCategory::finished: ++finished; break;
        }
    }
}

qint64 FleetCounts::count(std::optional<FleetCategory> category) const {
    // No category means no filter, so the total is returned.
    if (!category) return all;
    switch (*category) {
    case FleetCategory::working: return working;
    case FleetCategory::waiting: return waiting;
    case FleetCategory::idle: return idle;
    case FleetCategory::finished: return finished;
    }
    return all;
}

}  // namespace cobaltine
