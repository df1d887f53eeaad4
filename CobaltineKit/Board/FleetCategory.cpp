/*
 * Maps the map's categories to stored names and display titles, and raw names back to categories.
 */
#include "CobaltineKit/Board/FleetCategory.h"

namespace cobaltine {

QString rawValue(FleetCategory category) {
    switch (category) {
    case FleetCategory::working: return QStringLiteral("working");
    case FleetCategory::waiting: return QStringLiteral("waiting");
    case FleetCategory::idle: return QStringLiteral("idle");
    case FleetCategory::finished: return QStringLiteral("finished");
    }
    // Reached just for a value outside the enumerators. Without a `default`, compilers can warn
    // when a new case isn't handled.
    return {};
}

QString title(FleetCategory category) {
    switch (category) {
    case FleetCategory::working: return QStringLiteral("Working");
    case FleetCategory::waiting: return QStringLiteral("Waiting on you");
    case FleetCategory::idle: return QStringLiteral("Idle");
    case FleetCategory::finished: return QStringLiteral("Finished");
    }
    return {};
}

template <>
std::optional<FleetCategory> fromRawValue<FleetCategory>(QStringView raw) {
    // The search covers `allFleetCategories`, so a new category must join that array before its
    // raw value can be read back.
    return matchRawValue(allFleetCategories, raw);
}

}  // namespace cobaltine
