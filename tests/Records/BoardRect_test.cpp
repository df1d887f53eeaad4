/*
 * Checks conversion between BoardRect and QRectF, including negative sizes and extra members.
 */
#include "CobaltineKit/Records/BoardRect.h"

#include "support/RecordJson.h"

#include <gtest/gtest.h>

#include <QRectF>

using namespace cobaltine;

TEST(BoardRect, ConvertsToAndFromRectangles) {
    // Width -4 from x 10 spans 6 to 10, hence x 6 and width 4.
    const BoardRect r = BoardRect::fromRect(QRectF(10, 20, -4, 6));  // a rectangle of negative width
    EXPECT_EQ(r, (BoardRect{6, 20, 4, 6, {}}));
    EXPECT_EQ(r.rect(), QRectF(6, 20, 4, 6));
    // Moving must keep unknown members.
    BoardRect withExtra{1, 2, 3, 4, {{"z", JSONValue::number(1)}}};
    const BoardRect moved = withExtra.withRect(QRectF(-5, -6, 7, 8));
    EXPECT_EQ(moved, (BoardRect{-5, -6, 7, 8, {{"z", JSONValue::number(1)}}}));
}
