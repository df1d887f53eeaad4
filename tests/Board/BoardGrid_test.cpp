/*
 * Checks the 20-unit grid of the board: snapping, moving and resizing cards, sorting them into
 * reading order, and laying out blocks of them. The layout functions build on the simpler rules,
 * so their expected numbers combine snapping, a gap of 20 between cells, the minimum card of 320 x
 * 200 and the limits of the board. Tables hold the cases, and the case name is printed when one
 * fails.
 */
#include "CobaltineKit/Board/BoardGrid.h"
#include "CobaltineKit/Board/ResizeHandle.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

namespace BoardGrid = cobaltine::BoardGrid;
using cobaltine::ResizeHandle;

TEST(BoardGrid, SnapRoundsHalvesAwayFromZero) {
    struct Case {
        const char* name;
        qreal coordinate;
        qreal snapped;
    };
    // A coordinate is rounded in steps of 20, with exact halves going outward: 10 / 20 = 0.5
    // becomes 1, and -0.5 becomes -1. Rounding halves upward would send -10 to 0 instead.
    const std::vector<Case> cases = {
        {"10 goes up", 10, 20},         {"-10 goes down", -10, -20},      {"30 goes up", 30, 40},
        {"9.99 goes to zero", 9.99, 0}, {"-9.99 goes to zero", -9.99, 0}, {"on the grid stays", -40, -40},
        {"zero stays", 0, 0},           {"19 goes up", 19, 20},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::snap(c.coordinate), c.snapped) << c.name;
}

TEST(BoardGrid, MoveKeepsTheSizeAndSnapsOnlyTheOrigin) {
    struct Case {
        const char* name;
        QRectF rect;
        QPointF delta;
        bool snap;
        QRectF expected;
    };
    // The delta is added before snapping: (3 + 5, 7 - 9) = (8, -2) goes to (0, 0). Width 333 and
    // height 211 are off the grid and must stay so.
    const std::vector<Case> cases = {
        {"free move", QRectF(3, 7, 333, 211), QPointF(5, -9), false, QRectF(8, -2, 333, 211)},
        {"snapped move lands on the grid", QRectF(3, 7, 333, 211), QPointF(5, -9), true, QRectF(0, 0, 333, 211)},
        {"snapped halves go away from zero", QRectF(0, 0, 640, 420), QPointF(-10, 30), true, QRectF(-20, 40, 640, 420)},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::move(c.rect, c.delta, c.snap), c.expected) << c.name;
}

TEST(BoardGrid, SnappedResizeKeepsTheMinimumOnTheGridAndTheOtherEdgesExact) {
    struct Case {
        const char* name;
        ResizeHandle handle;
        QRectF rect;
        QPointF delta;
        QRectF expected;
    };
    // Expected rects are given as two corners, since a resize moves edges. The minimum is itself
    // moved to a grid line on the roomier side. In the first case the right edge may not go below
    // 5 + 320 = 325, so it stops at 340. In the third the left edge may not pass 403 - 320 = 83,
    // so it stops at 80. Edges that the handle does not drag keep their off-grid values.
    const std::vector<Case> cases = {
        {"a 320-wide card dragged 100 left by its right handle stops at the grid past the minimum",
         ResizeHandle::bottomRight, QRectF(5, 0, 320, 200), QPointF(-100, 0), QRectF(QPointF(5, 0), QPointF(340, 200))},
        {"top-left lands on the grid; right and bottom stay off it", ResizeHandle::topLeft, QRectF(3, 7, 400, 300),
         QPointF(10, 10), QRectF(QPointF(20, 20), QPointF(403, 307))},
        {"top-left cannot pass the minimum", ResizeHandle::topLeft, QRectF(3, 7, 400, 300), QPointF(300, 300),
         QRectF(QPointF(80, 100), QPointF(403, 307))},
        {"top-right: top at most the minimum, right at least it", ResizeHandle::topRight, QRectF(0, 0, 400, 300),
         QPointF(-200, 250), QRectF(QPointF(0, 100), QPointF(320, 300))},
        {"bottom-left: left limited, bottom snapped", ResizeHandle::bottomLeft, QRectF(0, 0, 400, 300),
         QPointF(150, -50), QRectF(QPointF(80, 0), QPointF(400, 260))},
        {"growing is free of limits", ResizeHandle::bottomRight, QRectF(0, 0, 640, 420), QPointF(101, 49),
         QRectF(0, 0, 740, 460)},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::resize(c.handle, true, c.rect, c.delta), c.expected) << c.name;
}

TEST(BoardGrid, UnsnappedResizeIsTheFreeResize) {
    const QRectF rect(3, 7, 400, 300);
    for (const ResizeHandle handle : cobaltine::allResizeHandles) {
        // The delta (-300, 300) would push a dragged edge past the minimum size, so the comparison
        // also covers the limited case.
        for (const QPointF delta : {QPointF(13, -27), QPointF(-300, 300), QPointF(0.5, 0.25)}) {
            EXPECT_EQ(BoardGrid::resize(handle, false, rect, delta), cobaltine::resize(handle, rect, delta))
                << int(handle) << " by " << delta.x() << ", " << delta.y();
        }
    }
}

TEST(BoardGrid, RowsReadLikeText) {
    struct Case {
        const char* name;
        QList<QRectF> frames;
        QList<int> order;
    };
    const auto at = [](qreal x, qreal y) { return QRectF(x, y, 100, 50); };
    // The result lists indices into the input. A card joins a row by its distance from the row's
    // first top, not from the previous card: 120 is 60 below the second card but 120 below the
    // first, so it starts a new row. A distance of 90 still joins and 100 does not.
    const std::vector<Case> cases = {
        {"tops 0, 90 and 100 give two rows", {at(500, 0), at(0, 90), at(0, 100)}, {1, 0, 2}},
        {"a row keeps its first top: 0, 60 and 120 give two rows", {at(0, 120), at(0, 60), at(50, 0)}, {1, 2, 0}},
        {"equal tops go by their left edges", {at(30, 5), at(10, 5), at(20, 5)}, {1, 2, 0}},
        {"equal cards keep their order", {at(0, 0), at(0, 0)}, {0, 1}},
        {"nothing gives nothing", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::rows(c.frames), c.order) << c.name;
}

TEST(BoardGrid, ColumnsPreferFittingThenScaleThenTheSquareRoot) {
    struct Case {
        const char* name;
        int count;
        QSizeF cell;
        QSizeF viewport;
        int columns;
    };
    // Scale is how large the block, gaps included, can be drawn in the viewport. Four cells in 220
    // x 460 give 100 x 460 in one column and 220 x 220 in two, both at scale 1, so the count
    // nearer to the square root of 4 wins. In the last case one column would scale better, but its
    // height of 3 * 15000 + 40 = 45040 exceeds the board's 40000.
    const std::vector<Case> cases = {
        {"one card, one column", 1, QSizeF(640, 420), QSizeF(1000, 800), 1},
        {"a wide view puts two side by side", 2, QSizeF(100, 100), QSizeF(1000, 100), 2},
        {"four tied at one and two columns take two, nearer the root", 4, QSizeF(100, 100), QSizeF(220, 460), 2},
        {"two tied at one and two columns keep one, nearer the root", 2, QSizeF(100, 100), QSizeF(220, 220), 1},
        {"fitting the board beats a larger scale", 3, QSizeF(15000, 15000), QSizeF(1000, 100000), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::columns(c.count, c.cell, c.viewport), c.columns) << c.name;
}

TEST(BoardGrid, LayoutFillsRowsInsideTheBoard) {
    struct Case {
        const char* name;
        int count;
        int columns;
        QSizeF cell;
        QPointF origin;
        QList<QRectF> expected;
    };
    // The block is moved as a whole, so the gaps survive: two cells are 220 wide and start at
    // 20000 - 220 = 19780. A block that is too wide starts at -20000 and its last cell runs past
    // the right edge, because cells are not shrunk.
    const std::vector<Case> cases = {
        {"rows left to right, top to bottom",
         5,
         2,
         QSizeF(100, 50),
         QPointF(0, 0),
         {QRectF(0, 0, 100, 50), QRectF(120, 0, 100, 50), QRectF(0, 70, 100, 50), QRectF(120, 70, 100, 50),
          QRectF(0, 140, 100, 50)}},
        {"a block crossing the board's edge moves inside",
         2,
         2,
         QSizeF(100, 50),
         QPointF(19900, -20010),
         {QRectF(19780, -20000, 100, 50), QRectF(19900, -20000, 100, 50)}},
        {"a block wider than the board starts at its left edge, cells keeping their size",
         3,
         3,
         QSizeF(15000, 100),
         QPointF(0, 0),
         {QRectF(-20000, 0, 15000, 100), QRectF(-4980, 0, 15000, 100), QRectF(10040, 0, 15000, 100)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoardGrid::layout(c.count, c.columns, c.cell, c.origin), c.expected) << c.name;
}

TEST(BoardGrid, ArrangeCentresGridCardsOnTheView) {
    struct Case {
        const char* name;
        int count;
        QSizeF size;
        QRectF viewport;
        QList<QRectF> expected;
    };
    // Size is snapped first, 330 to 340 and 205 to 200, and then the origin: 500 - 170 = 330
    // becomes 340. In the last case the stack is 320 x 420 and would start at -210, which rounds
    // away from zero to -220.
    const std::vector<Case> cases = {
        {"none", 0, QSizeF(640, 420), QRectF(0, 0, 1000, 800), {}},
        {"a negative count", -3, QSizeF(640, 420), QRectF(0, 0, 1000, 800), {}},
        {"the size is rounded to the grid and the block centred on it",
         1,
         QSizeF(330, 205),
         QRectF(0, 0, 1000, 800),
         {QRectF(340, 300, 340, 200)}},
        {"small cards grow to the minimum; a tall view stacks them",
         2,
         QSizeF(100, 100),
         QRectF(-500, -500, 1000, 1000),
         {QRectF(-160, -220, 320, 200), QRectF(-160, 0, 320, 200)}},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::arrange(c.count, c.size, c.viewport), c.expected) << c.name;
}

TEST(BoardGrid, ArrangeFromOriginStartsAtTheSnappedOrigin) {
    EXPECT_TRUE(BoardGrid::arrangeFromOrigin(0, QSizeF(640, 420), QPointF(0, 0), QSizeF(1000, 800)).isEmpty());
    // The origin (13, -17) snaps to (20, -20), and the second card follows after the height of 200
    // and the gap of 20.
    const QList<QRectF> expected = {QRectF(20, -20, 320, 200), QRectF(20, 200, 320, 200)};
    EXPECT_EQ(BoardGrid::arrangeFromOrigin(2, QSizeF(100, 100), QPointF(13, -17), QSizeF(1000, 1000)), expected);
}

TEST(BoardGrid, TileFillsTheRectWithGridCells) {
    struct Case {
        const char* name;
        int count;
        QRectF rect;
        QList<QRectF> expected;
    };
    // Cells are rounded down to the grid so that the block stays inside the margin: (760 - 20) / 2
    // = 370 becomes 360, where rounding to 380 would need 780. The block of 740 then starts at 400
    // - 370 = 30, snapped to 40. With the minimum size in force the block may overflow the rect on
    // both sides.
    const std::vector<Case> cases = {
        {"none", 0, QRectF(0, 0, 1000, 800), {}},
        {"one card fills the rect inside the margin", 1, QRectF(0, 0, 1000, 800), {QRectF(20, 20, 960, 760)}},
        {"two wide cards stack, centred on the grid",
         2,
         QRectF(0, 0, 1000, 800),
         {QRectF(20, 40, 960, 360), QRectF(20, 420, 960, 360)}},
        {"cells never shrink below the minimum card",
         3,
         QRectF(0, 0, 100, 100),
         {QRectF(-120, -280, 320, 200), QRectF(-120, -60, 320, 200), QRectF(-120, 160, 320, 200)}},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardGrid::tile(c.count, c.rect), c.expected) << c.name;
}
