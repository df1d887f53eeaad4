/*
 * Checks the decision whether a brief can be sent to a console, and the words shown when it
 * cannot. evaluate() takes the console's facts and returns one value, whose kind says what stands
 * in the way; a busy value also carries the state that caused it. The tests cover the order of the
 * rules, the wording of each reason and how values compare.
 */
#include "CobaltineKit/Board/SendEligibility.h"

#include <gtest/gtest.h>

using cobaltine::AgentKind;
using cobaltine::ConsoleState;
using cobaltine::SendEligibility;

namespace cobaltine {
// Lets a failed comparison print the kind and state instead of raw bytes. GoogleTest finds it by
// argument-dependent lookup, so it has to stay in the namespace of SendEligibility.
inline void PrintTo(const SendEligibility& e, std::ostream* out) {
    *out << "kind " << int(e.kind());
    // busyState() is empty for kinds other than busy, so the second part is printed just when
    // there is a state to show.
    if (const auto state = e.busyState()) *out << " carrying " << rawValue(*state).toStdString();
}
}  // namespace cobaltine

TEST(SendEligibility, TheFirstRuleThatAppliesDecides) {
    struct Case {
        const char* name;
        AgentKind agent;
        bool running;
        bool paused;
        ConsoleState state;
        bool resume;
        bool draft;
        SendEligibility expected;
    };
    const auto claude = AgentKind::claude;
    const auto ready = ConsoleState::ready;
    // The rules run from the most lasting obstacle to the most passing: terminal, not running,
    // paused, resume offer, draft, and last the state. Several rows set more than one obstacle to
    // prove the order; the paused one also has a resume offer and a draft, and must still come out
    // as paused. When none of the earlier rules applies, ready gives eligible and any other state
    // gives busy with that state.
    const std::vector<Case> cases = {
        {"a stopped shell is a terminal", AgentKind::zsh, false, false, ready, false, false,
         SendEligibility::terminal()},
        {"a paused shell is a terminal", AgentKind::zsh, true, true, ready, false, false, SendEligibility::terminal()},
        {"a busy shell is a terminal", AgentKind::zsh, true, false, ConsoleState::working, false, false,
         SendEligibility::terminal()},
        {"stopped with a resume offer is not running", claude, false, false, ready, true, false,
         SendEligibility::notRunning()},
        {"stopped and paused is not running", claude, false, true, ready, false, false, SendEligibility::notRunning()},
        {"paused comes before a resume offer", claude, true, true, ready, true, true, SendEligibility::paused()},
        {"a resume offer comes before a draft", claude, true, false, ready, true, true,
         SendEligibility::resumePending()},
        {"ready with a draft", AgentKind::codex, true, false, ready, false, true, SendEligibility::draftPending()},
        {"working with a draft", claude, true, false, ConsoleState::working, false, true,
         SendEligibility::draftPending()},
        {"ready is eligible", AgentKind::codex, true, false, ready, false, false, SendEligibility::eligible()},
        {"working is busy", claude, true, false, ConsoleState::working, false, false,
         SendEligibility::busy(ConsoleState::working)},
        {"needing you is busy", claude, true, false, ConsoleState::needsYou, false, false,
         SendEligibility::busy(ConsoleState::needsYou)},
        {"an error is busy", claude, true, false, ConsoleState::error, false, false,
         SendEligibility::busy(ConsoleState::error)},
        {"running yet exited is busy", claude, true, false, ConsoleState::exited, false, false,
         SendEligibility::busy(ConsoleState::exited)},
    };
    for (const Case& c : cases) {
        // The arguments include three bools that are easy to swap unnoticed: running and paused
        // sit before the state, resume and draft after it.
        EXPECT_EQ(SendEligibility::evaluate(c.agent, c.running, c.paused, c.state, c.resume, c.draft), c.expected)
            << c.name;
    }
}

TEST(SendEligibility, ReasonsFollowTheConsolesName) {
    struct Case {
        const char* name;
        SendEligibility value;
        std::optional<QString> reason;
    };
    // Each reason is a predicate without a subject, meant to be put after a name, as in "Ada is
    // paused". busy(ready) can be built by hand, though evaluate() answers ready with eligible;
    // having nothing to report, it gives no reason, just like eligible.
    const std::vector<Case> cases = {
        {"working", SendEligibility::busy(ConsoleState::working), QStringLiteral("is working")},
        {"needs you", SendEligibility::busy(ConsoleState::needsYou), QStringLiteral("is waiting on you")},
        {"error", SendEligibility::busy(ConsoleState::error), QStringLiteral("has an error")},
        {"exited", SendEligibility::busy(ConsoleState::exited), QStringLiteral("has stopped")},
        {"busy but ready", SendEligibility::busy(ConsoleState::ready), std::nullopt},
        {"eligible", SendEligibility::eligible(), std::nullopt},
        {"terminal", SendEligibility::terminal(), QStringLiteral("is a Terminal")},
        {"not running", SendEligibility::notRunning(), QStringLiteral("is not running")},
        {"paused", SendEligibility::paused(), QStringLiteral("is paused")},
        {"resume pending", SendEligibility::resumePending(), QStringLiteral("is waiting for its resume answer")},
        {"draft pending", SendEligibility::draftPending(), QStringLiteral("has an unsent brief")},
    };
    // Both sides are optionals, so a missing reason is told apart from an empty text.
    for (const Case& c : cases) EXPECT_EQ(c.value.reason(), c.reason) << c.name;
}

TEST(SendEligibility, BusyValuesCompareTheirStates) {
    EXPECT_EQ(SendEligibility::busy(ConsoleState::working), SendEligibility::busy(ConsoleState::working));
    EXPECT_NE(SendEligibility::busy(ConsoleState::working), SendEligibility::busy(ConsoleState::error));
    // Both have no reason text, yet they differ in kind and must not compare equal.
    EXPECT_NE(SendEligibility::busy(ConsoleState::ready), SendEligibility::eligible());
    EXPECT_EQ(SendEligibility::paused(), SendEligibility::paused());
    EXPECT_EQ(SendEligibility::busy(ConsoleState::error).busyState(), ConsoleState::error);
    EXPECT_EQ(SendEligibility::eligible().busyState(), std::nullopt);
    // Fixes the numbers at both ends of the enum. A kind inserted ahead of draftPending without a
    // number of its own would shift it from 6 and fail here.
    EXPECT_EQ(int(SendEligibility::Kind::busy), 0);
    EXPECT_EQ(int(SendEligibility::Kind::draftPending), 6);
}
