/*
 * Plays scroll gestures step by step into a `WheelGestureLatch` and checks that one routing
 * decision lasts from the start of a gesture through its momentum. Each step hands `route` a
 * phase, a momentum phase and a callback, and the test compares both the route returned and
 * whether the callback ran. The steps of a case share one latch, so their order matters.
 */
#include "CobaltineKit/Board/WheelGestureLatch.h"

#include <gtest/gtest.h>

using cobaltine::WheelPhase;

namespace {

// One scroll event: what `decide` would answer now, the route expected back and whether `decide` must run.
// A step with `reset` set only resets the latch.
struct Step {
    WheelPhase phase;
    WheelPhase momentum;
    // Later steps offer another letter than the latched one, so getting 'a' back while 'b' is
    // offered shows that the route came from the latch.
    char offered;
    char expected;
    bool decides;
    bool reset = false;
};

constexpr WheelPhase none = WheelPhase::none;
const Step resetStep{none, none, 0, 0, false, true};

}  // namespace

TEST(WheelGestureLatch, OneDecisionServesAWholeGesture) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A `began` decides afresh unless the previous phase was `mayBegin`, whose decision it carries
    // on. In the last case `mayBegin` latches 'a', the momentum event returns 'a' without
    // replacing the previous phase, and so the `began` that offers 'c' still gets 'a'.
    const std::vector<Case> cases = {
        {"may-begin through momentum decides once",
         {{WheelPhase::mayBegin, none, 'a', 'a', true},
          {WheelPhase::began, none, 'b', 'a', false},
          {WheelPhase::changed, none, 'b', 'a', false},
          {WheelPhase::stationary, none, 'b', 'a', false},
          {WheelPhase::ended, none, 'b', 'a', false},
          {none, WheelPhase::began, 'b', 'a', false},
          {none, WheelPhase::changed, 'b', 'a', false},
          {none, WheelPhase::ended, 'b', 'a', false}}},
        {"began without may-begin decides afresh over an older route",
         {{WheelPhase::began, none, 'a', 'a', true},
          {WheelPhase::ended, none, 'b', 'a', false},
          {WheelPhase::began, none, 'b', 'b', true},
          {WheelPhase::changed, none, 'c', 'b', false}}},
        {"every may-begin decides afresh",
         {{WheelPhase::mayBegin, none, 'a', 'a', true}, {WheelPhase::mayBegin, none, 'b', 'b', true}}},
        {"ended and cancelled keep the route",
         {{WheelPhase::began, none, 'a', 'a', true},
          {WheelPhase::cancelled, none, 'b', 'a', false},
          {WheelPhase::changed, none, 'b', 'a', false}}},
        {"momentum after a reset decides afresh and latches",
         {{WheelPhase::began, none, 'a', 'a', true},
          resetStep,
          {none, WheelPhase::changed, 'b', 'b', true},
          {none, WheelPhase::changed, 'c', 'b', false}}},
        {"a change with nothing latched decides and latches",
         {{WheelPhase::changed, none, 'a', 'a', true}, {WheelPhase::changed, none, 'b', 'a', false}}},
        {"phase-less events never touch the latch",
         {{WheelPhase::mayBegin, none, 'a', 'a', true},
          {none, none, 'b', 'b', true},
          {none, none, 'c', 'c', true},
          {WheelPhase::began, none, 'd', 'a', false}}},
        {"momentum leaves the previous phase alone",
         {{WheelPhase::mayBegin, none, 'a', 'a', true},
          {none, WheelPhase::began, 'b', 'a', false},
          {WheelPhase::began, none, 'c', 'a', false}}},
    };
    for (const Case& c : cases) {
        // A new latch for each case, so that no route or previous phase carries over.
        cobaltine::WheelGestureLatch<char> latch;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.reset) {
                latch.reset();
                EXPECT_FALSE(latch.latched().has_value()) << c.name;
                EXPECT_EQ(latch.previousPhase(), WheelPhase::none) << c.name;
                continue;
            }
            int calls = 0;
            const char route = latch.route(step.phase, step.momentum, [&] {
                ++calls;
                return step.offered;
            });
            EXPECT_EQ(route, step.expected) << c.name << ", step " << i;
            // The count catches a `decide` that runs needlessly while its answer is ignored, which
            // the route alone would not show.
            EXPECT_EQ(calls, step.decides ? 1 : 0) << c.name << ", step " << i;
        }
    }
}
