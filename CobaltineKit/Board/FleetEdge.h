#pragma once

#include <QHashFunctions>
#include <QUuid>

namespace cobaltine {

// One line of the board map: from an orchestrator to a team or console it is linked to, or from a team to one of
// its consoles. A plain value for any thread; hashable over all three fields.
struct FleetEdge {
    QUuid from;
    QUuid to;
    bool dashed = false;

    bool operator==(const FleetEdge&) const = default;
};

inline size_t qHash(const FleetEdge& edge, size_t seed = 0) noexcept {
    return qHashMulti(seed, edge.from, edge.to, edge.dashed);
}

}  // namespace cobaltine
