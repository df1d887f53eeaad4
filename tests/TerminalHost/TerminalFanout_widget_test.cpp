/*
 * Sends a changed look to a set of terminal hosts at two speeds: previews take it at once, while
 * consoles wait out a settle when the font size changes, so a run of changes costs them one
 * resize. Each host is registered with a flag, false for a console and true for a preview. The
 * tests count resizes and read back the looks, ending the settle by running the event loop, by
 * flush or by destroying the fanout.
 */
#include "CobaltineKit/TerminalHost/TerminalFanout.h"

#include "CobaltineKit/TerminalHost/TerminalHost.h"

#include "support/TerminalHosts.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::makeHost;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

TerminalAppearance withSize(double size) {
    TerminalAppearance look = TerminalAppearance::standard();
    look.fontSize = size;
    return look;
}

// Counts the looks a host was given, by the grid changes and palette of its view.
struct Watched {
    std::unique_ptr<TerminalHost> host = makeHost();
    int resizes = 0;
    Watched() {
        // Captures this, so a Watched has to stay where it was built.
        host->onResize = [this](PTYSize) { ++resizes; };
    }
    // -1 means that no look was applied yet; no size used here is negative, so it cannot pass for
    // one.
    double fontSize() const { return host->appearance() ? host->appearance()->fontSize : -1; }
};

class FanoutTest : public ::testing::Test {
protected:
    Watched console;
    Watched preview;
    // Declared after the two hosts so that it is destroyed before them.
    TerminalFanout fanout{TerminalAppearance::standard(), 120ms};

    void SetUp() override {
        fanout.registerHost(console.host.get(), false);
        fanout.registerHost(preview.host.get(), true);
        // Registering already applies a look, which may change the grid, so counting starts after
        // it.
        console.resizes = 0;
        preview.resizes = 0;
    }
};

}  // namespace

TEST_F(FanoutTest, RegisteringAppliesTheLatestLook) {
    EXPECT_EQ(console.host->appearance(), TerminalAppearance::standard());
    EXPECT_EQ(preview.host->appearance(), TerminalAppearance::standard());
    EXPECT_FALSE(fanout.isSettling());
}

TEST_F(FanoutTest, ColourChangeReachesEveryoneAtOnce) {
    TerminalAppearance look = TerminalAppearance::standard();
    look.palette.background = RGB(0x101010);
    fanout.apply(look);
    EXPECT_EQ(console.host->appearance(), look);
    EXPECT_EQ(preview.host->appearance(), look);
    EXPECT_EQ(fanout.consoleAppearance(), look);
    EXPECT_FALSE(fanout.isSettling());
}

TEST_F(FanoutTest, FontSizeReachesPreviewsAtOnceAndConsolesAfterTheSettle) {
    fanout.apply(withSize(14));
    EXPECT_EQ(preview.fontSize(), 14);
    EXPECT_EQ(console.fontSize(), 12);
    EXPECT_TRUE(fanout.isSettling());
    EXPECT_EQ(fanout.consoleAppearance().fontSize, 12);

    // A console registered while settling starts with the newest look.
    Watched late;
    fanout.registerHost(late.host.get(), false);
    EXPECT_EQ(late.fontSize(), 14);

    ASSERT_TRUE(pumpUntil([&] { return !fanout.isSettling(); }, 5s));
    EXPECT_EQ(console.fontSize(), 14);
    EXPECT_EQ(fanout.consoleAppearance(), withSize(14));
    // From 12 to 14 in a single step.
    EXPECT_EQ(console.resizes, 1);
}

TEST_F(FanoutTest, ChangesWithinTheSettleReachConsolesOnce) {
    fanout.apply(withSize(13));
    fanout.apply(withSize(14));
    EXPECT_EQ(preview.fontSize(), 14);
    // From 12 to 13 and from 13 to 14; the console below skips the 13 and resizes once.
    EXPECT_EQ(preview.resizes, 2);
    ASSERT_TRUE(pumpUntil([&] { return !fanout.isSettling(); }, 5s));
    EXPECT_EQ(console.fontSize(), 14);
    EXPECT_EQ(console.resizes, 1);

    // Back and forth: the second look has the consoles' font, yet waits for the pending settle.
    TerminalAppearance recoloured = withSize(14);
    recoloured.caret = RGB(0x00FF00);
    fanout.apply(withSize(15));
    fanout.apply(recoloured);
    EXPECT_EQ(console.fontSize(), 14);
    EXPECT_NE(console.host->appearance(), recoloured);
    EXPECT_EQ(preview.host->appearance(), recoloured);
    ASSERT_TRUE(pumpUntil([&] { return !fanout.isSettling(); }, 5s));
    EXPECT_EQ(console.host->appearance(), recoloured);
}

TEST_F(FanoutTest, FlushEndsTheSettleAndReleasedHostsDropOut) {
    fanout.apply(withSize(16));
    // Hands the waiting look to the consoles within the call, without running the event loop.
    fanout.flush();
    EXPECT_FALSE(fanout.isSettling());
    EXPECT_EQ(console.fontSize(), 16);

    console.host.reset();
    fanout.apply(withSize(12));  // must not touch the released host
    // The size went from 16 to 12, so a settle is pending for consoles, and flush too must get
    // past the one that is gone.
    fanout.flush();
    EXPECT_EQ(preview.fontSize(), 12);
}

TEST(TerminalFanoutLifetime, APendingSettleDiesWithTheFanout) {
    Watched console;
    {
        TerminalFanout fanout(TerminalAppearance::standard(), 20ms);
        fanout.registerHost(console.host.get(), false);
        fanout.apply(withSize(18));
    }
    // Three times the settle of 20 ms: a timer that outlived the fanout would have fired by now
    // and set the size to 18.
    pumpFor(60ms);
    EXPECT_EQ(console.fontSize(), 12);
}
