/*
 * Covers what a fleet member derives from its own fields: the category it is shown under and
 * whether a brief can be sent to it. Category cases start from a fresh member each time, while the
 * eligibility test keeps changing one member, so the order of its steps matters.
 */
#include "CobaltineKit/Board/FleetMember.h"

#include <gtest/gtest.h>

using cobaltine::AgentKind;
using cobaltine::ConsoleState;
using cobaltine::FleetCategory;
using cobaltine::FleetMember;
using cobaltine::SendEligibility;

TEST(FleetMember, CategoryOnTheMap) {
    struct Case {
        const char* name;
        bool running;
        bool paused;
        ConsoleState state;
        FleetCategory category;
    };
    // The rows fix a precedence: not running gives finished even when paused, then paused gives
    // idle even when working or needing you, and after that the state decides. Swapping the first
    // two checks would turn the second row from finished into idle.
    const std::vector<Case> cases = {
        {"stopped while working is finished", false, false, ConsoleState::working, FleetCategory::finished},
        {"stopped and paused is finished", false, true, ConsoleState::ready, FleetCategory::finished},
        {"a paused working console is idle", true, true, ConsoleState::working, FleetCategory::idle},
        {"a paused console that needs you is idle", true, true, ConsoleState::needsYou, FleetCategory::idle},
        {"ready is idle", true, false, ConsoleState::ready, FleetCategory::idle},
        {"working", true, false, ConsoleState::working, FleetCategory::working},
        {"needing you is waiting", true, false, ConsoleState::needsYou, FleetCategory::waiting},
        {"an error is waiting", true, false, ConsoleState::error, FleetCategory::waiting},
        {"running yet exited is finished", true, false, ConsoleState::exited, FleetCategory::finished},
    };
    for (const Case& c : cases) {
        FleetMember member;
        member.isRunning = c.running;
        member.isPaused = c.paused;
        member.state = c.state;
        EXPECT_EQ(member.category(), c.category) << c.name;
    }
}

TEST(FleetMember, EligibilityReadsTheMembersOwnFields) {
    FleetMember member;
    member.id = QUuid::createUuid();
    member.name = QStringLiteral("Ada");
    member.agent = AgentKind::claude;
    member.isRunning = true;
    // The state was never set, so this also relies on a new member starting out as ready; other
    // states would make it busy.
    EXPECT_EQ(member.sendEligibility(), SendEligibility::eligible());
    // From here each step adds a stronger obstacle without clearing the earlier ones. At the end
    // the draft and the resume offer are both still set, yet the zsh agent wins.
    member.hasUnsentDraft = true;
    EXPECT_EQ(member.sendEligibility(), SendEligibility::draftPending());
    member.resumePending = true;
    EXPECT_EQ(member.sendEligibility(), SendEligibility::resumePending());
    member.agent = AgentKind::zsh;
    EXPECT_EQ(member.sendEligibility(), SendEligibility::terminal());

    FleetMember copy = member;
    EXPECT_EQ(copy, member);
    // Equality takes in teamId too, so moving a member to another team makes it a different value.
    copy.teamId = QUuid::createUuid();
    EXPECT_NE(copy, member);
}
