/*
 * Checks that tallying fleet members puts each one in a single category, so that the four tallies
 * add up to the total. One mixed list is counted once, and the result is then read both as plain
 * fields and through count(), where a missing category means the total.
 */
#include "CobaltineKit/Board/FleetCounts.h"

#include <gtest/gtest.h>

using cobaltine::ConsoleState;
using cobaltine::FleetCategory;
using cobaltine::FleetCounts;
using cobaltine::FleetMember;

namespace {

FleetMember member(bool running, bool paused, ConsoleState state) {
    FleetMember m;
    m.id = QUuid::createUuid();
    m.isRunning = running;
    m.isPaused = paused;
    m.state = state;
    return m;
}

}  // namespace

TEST(FleetCounts, EachCategoryCountedAndAddingUpToAll) {
    // Running and paused are weighed before the state. The first three are working, the paused one
    // is idle, needsYou and error make two waiting, and the last four are finished: three are not
    // running, whatever their state, and one runs but has exited. That gives 3 + 1 + 2 + 4 = 10.
    const QList<FleetMember> members = {
        member(true, false, ConsoleState::working),  member(true, false, ConsoleState::working),
        member(true, false, ConsoleState::working),  member(true, true, ConsoleState::working),
        member(true, false, ConsoleState::needsYou), member(true, false, ConsoleState::error),
        member(false, false, ConsoleState::ready),   member(false, false, ConsoleState::working),
        member(false, true, ConsoleState::needsYou), member(true, false, ConsoleState::exited),
    };
    const FleetCounts counts(members);
    FleetCounts expected;
    expected.all = 10;
    expected.working = 3;
    expected.waiting = 2;
    expected.idle = 1;
    expected.finished = 4;
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(counts.working + counts.waiting + counts.idle + counts.finished, counts.all);

    struct Case {
        const char* name;
        std::optional<FleetCategory> category;
        qint64 count;
    };
    const std::vector<Case> cases = {
        {"no category is all", std::nullopt, 10}, {"working", FleetCategory::working, 3},
        {"waiting", FleetCategory::waiting, 2},   {"idle", FleetCategory::idle, 1},
        {"finished", FleetCategory::finished, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(counts.count(c.category), c.count) << c.name;

    // An empty list is valid input and equals a default-constructed value.
    EXPECT_EQ(FleetCounts(QList<FleetMember>()), FleetCounts());
}
