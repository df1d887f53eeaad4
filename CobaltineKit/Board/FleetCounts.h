#pragma once

#include "CobaltineKit/Board/FleetCategory.h"
#include "CobaltineKit/Board/FleetMember.h"

#include <QList>

#include <optional>

namespace cobaltine {

// How many consoles fall in each category of the board map; the four add up to `all`. A plain value for any
// thread.
struct FleetCounts {
    qint64 all = 0;
    qint64 working = 0;
    qint64 waiting = 0;
    qint64 idle = 0;
    qint64 finished = 0;

    FleetCounts() = default;
    explicit FleetCounts(const QList<FleetMember>& members);

    // The count of `category`, or `all` for none.
    qint64 count(std::optional<FleetCategory> category) const;

    bool operator==(const FleetCounts&) const = default;
};

}  // namespace cobaltine
