/*
 * Pins each fleet category's raw string, display title and position in allFleetCategories, and the
 * way back from raw string to value. One table drives the checks, so the order of its rows is
 * itself the expected order.
 */
#include "CobaltineKit/Board/FleetCategory.h"

#include <gtest/gtest.h>

using cobaltine::FleetCategory;

TEST(FleetCategory, RawValuesTitlesAndOrder) {
    struct Case {
        const char* name;
        FleetCategory category;
        const char* title;
    };
    const std::vector<Case> cases = {
        {"working", FleetCategory::working, "Working"},
        {"waiting", FleetCategory::waiting, "Waiting on you"},
        {"idle", FleetCategory::idle, "Idle"},
        {"finished", FleetCategory::finished, "Finished"},
    };
    // Must be fatal: the loop below indexes allFleetCategories by the table's length, so a shorter
    // list would be read past its end.
    ASSERT_EQ(cobaltine::allFleetCategories.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(cobaltine::allFleetCategories[i], c.category) << c.name;
        EXPECT_EQ(rawValue(c.category), QString::fromLatin1(c.name)) << c.name;
        EXPECT_EQ(title(c.category), QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(cobaltine::fromRawValue<FleetCategory>(QString::fromLatin1(c.name)), c.category) << c.name;
    }
    // Parsing is exact, with no case folding and no trimming, and anything unknown gives nullopt
    // instead of a fallback category.
    for (const char* raw : {"Working", "busy", "", " idle"}) {
        EXPECT_EQ(cobaltine::fromRawValue<FleetCategory>(QString::fromLatin1(raw)), std::nullopt) << raw;
    }
}
