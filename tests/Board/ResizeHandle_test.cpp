/*
 * Checks resizing a card by one of its four corners. The dragged corner moves by the delta while
 * the opposite one stays put, and the card never gets smaller than 320 by 200.
 */
#include "CobaltineKit/Board/ResizeHandle.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

using cobaltine::ResizeHandle;

// Comparing with a four-element std::array fixes the number of handles as well as their order.
TEST(ResizeHandle, HandlesAreOrderedTopLeftTopRightBottomLeftBottomRight) {
    const std::array<ResizeHandle, 4> expected{ResizeHandle::topLeft, ResizeHandle::topRight, ResizeHandle::bottomLeft,
                                               ResizeHandle::bottomRight};
    EXPECT_EQ(cobaltine::allResizeHandles, expected);
}

// The minimum is applied by holding the moving edges back, not by pushing the far corner away.
// Dragging top-left by (200, 200) would put the left edge at 300 and the top at 300; they stop at
// 500 - 320 = 180 and 400 - 200 = 200.
TEST(ResizeHandle, FreeResizeMovesTheHandlesEdgesAndPinsAtTheMinimum) {
    struct Case {
        const char* name;
        ResizeHandle handle;
        QPointF delta;
        QPointF topLeft;
        QPointF bottomRight;
    };
    // The card spans (100, 100) to (500, 400).
    const std::vector<Case> cases = {
        {"top-left moves left and top", ResizeHandle::topLeft, {-10, -20}, {90, 80}, {500, 400}},
        {"top-right moves right and top", ResizeHandle::topRight, {10, -20}, {100, 80}, {510, 400}},
        {"bottom-left moves left and bottom", ResizeHandle::bottomLeft, {-10, 20}, {90, 100}, {500, 420}},
        {"bottom-right moves right and bottom", ResizeHandle::bottomRight, {10, 20}, {100, 100}, {510, 420}},
        {"top-left is pinned 320 by 200 from the far corner",
         ResizeHandle::topLeft,
         {200, 200},
         {180, 200},
         {500, 400}},
        {"top-right is pinned", ResizeHandle::topRight, {-200, 200}, {100, 200}, {420, 400}},
        {"bottom-left is pinned", ResizeHandle::bottomLeft, {200, -200}, {180, 100}, {500, 300}},
        {"bottom-right is pinned", ResizeHandle::bottomRight, {-200, -200}, {100, 100}, {420, 300}},
        {"dragged past the opposite edge still pins", ResizeHandle::bottomRight, {-900, -900}, {100, 100}, {420, 300}},
        {"fractions stay off the grid", ResizeHandle::bottomRight, {0.5, 0.25}, {100, 100}, {500.5, 400.25}},
    };
    // Built from two corners, so the far edges are exactly 500 and 400, a size of 400 by 300. That
    // leaves 80 of width and 100 of height to lose before the minimum takes hold.
    const QRectF card(QPointF(100, 100), QPointF(500, 400));
    for (const Case& c : cases) {
        EXPECT_EQ(cobaltine::resize(c.handle, card, c.delta), QRectF(c.topLeft, c.bottomRight)) << c.name;
    }
}
