/*
 * Pins the board to a 40000-unit square centred on the origin and checks how a rect is clamped to
 * given bounds, using one table whose case names show up in the failure trace.
 */
#include "CobaltineKit/Board/BoardBounds.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <vector>

namespace BoardBounds = cobaltine::BoardBounds;

TEST(BoardBounds, TheBoardAndClamping) {
    EXPECT_EQ(BoardBounds::rect(), QRectF(-20000, -20000, 40000, 40000));
    struct Case {
        const char* name;
        QRectF rect;
        QRectF bounds;
        QRectF expected;
    };
    const QRectF board = BoardBounds::rect();
    // A size beyond the bounds is cut to theirs, so the 50000-wide rect comes back 40000 wide.
    // Otherwise the size stays and the position moves: 19950 + 100 passes 20000, so x becomes
    // 19900.
    const std::vector<Case> cases = {
        {"inside stays", QRectF(0, 0, 100, 100), board, QRectF(0, 0, 100, 100)},
        {"touching the far edges stays", QRectF(19900, 19900, 100, 100), board, QRectF(19900, 19900, 100, 100)},
        {"outside is pushed in on each axis", QRectF(19950, -20100, 100, 100), board, QRectF(19900, -20000, 100, 100)},
        {"wider than the board starts at its left edge", QRectF(-30000, 0, 50000, 100), board,
         QRectF(-20000, 0, 40000, 100)},
        {"larger than small bounds takes their size", QRectF(5, 5, 10, 10), QRectF(0, 0, 8, 8), QRectF(0, 0, 8, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoardBounds::clamp(c.rect, c.bounds), c.expected);
    }
}
