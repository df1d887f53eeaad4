#pragma once

#include "CobaltineKit/Records/JSONCoding.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace cobaltine {

// The board map's grouping of consoles, by what they need from the user. Its raw value is the case name.
// A plain value for any thread.
enum class FleetCategory { working, waiting, idle, finished };

// In the order the map lists them.
inline constexpr std::array<FleetCategory, 4> allFleetCategories{FleetCategory::working, FleetCategory::waiting,
                                                                 FleetCategory::idle, FleetCategory::finished};

QString rawValue(FleetCategory category);
// "Working", "Waiting on you", "Idle", "Finished".
QString title(FleetCategory category);
template <>
std::optional<FleetCategory> fromRawValue<FleetCategory>(QStringView raw);

}  // namespace cobaltine
