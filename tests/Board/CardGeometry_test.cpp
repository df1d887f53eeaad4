/*
 * Checks how a rect is snapped and how a free place is found for a new card. The search starts
 * from a snapped origin and walks square rings outward in steps of 40, taking the first candidate
 * that keeps its distance from the existing cards. With a visible rect, candidates above or left
 * of it are skipped. When no candidate is free, the start is shifted by 40 for each card.
 */
#include "CobaltineKit/Board/CardGeometry.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <QSet>

namespace CardGeometry = cobaltine::CardGeometry;

namespace {

const QSizeF cardSize(640, 420);
// Large enough to cover the whole search, which reaches 2400 from its start, so no candidate is
// free.
const QRectF everywhere(-100000, -100000, 200000, 200000);

bool meetsAny(const QRectF& rect, const QList<QRectF>& cards) {
    for (const QRectF& card : cards) {
        // Cards are grown by 10 to demand that gap. QRectF::intersects is false for edges that
        // merely touch, so a gap of exactly 10 passes.
        if (rect.intersects(card.adjusted(-10, -10, 10, 10))) return true;
    }
    return false;
}

}  // namespace

TEST(CardGeometry, SnapKeepsTheMinimumSize) {
    EXPECT_EQ(CardGeometry::snap(QRectF(10, -10, 100, 50), 20), QRectF(20, -20, 320, 200));
    // The height 402 becomes 420 rather than the nearest 400, while the origin (9, 29) goes to (0,
    // 20).
    EXPECT_EQ(CardGeometry::snap(QRectF(9, 29, 651, 402), 20), QRectF(0, 20, 660, 420));
    EXPECT_EQ(CardGeometry::snapOrigin(QRectF(10, -10, 100, 50), 20), QRectF(20, -20, 100, 50));
    // A grid of 0 turns snapping off, and the minimum size with it.
    EXPECT_EQ(CardGeometry::snap(QRectF(1, 2, 3, 4), 0), QRectF(1, 2, 3, 4));
}

TEST(CardGeometry, CandidatesWalkRingsOutward) {
    const QList<QRectF> all = CardGeometry::candidates(QPointF(0, 0), cardSize);
    // The start plus rings 1 to 60 of 8 * ring candidates each: 1 + 8 * 1830 = 14641. It is an
    // assertion because the indexed reads below depend on it.
    ASSERT_EQ(all.size(), 14641);
    const QList<QPointF> firstRings = {{0, 0},   {-40, -40}, {-40, 40}, {0, -40},   {0, 40},   {40, -40},
                                       {40, 40}, {-40, 0},   {40, 0},   {-80, -80}, {-80, 80}, {-40, -80}};
    for (qsizetype i = 0; i < firstRings.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all.at(i), QRectF(firstRings.at(i), cardSize));
    }
    EXPECT_EQ(all.last(), QRectF(2400, 2360, 640, 420));
    QSet<QPair<qreal, qreal>> seen;
    // Index 0 is the start and belongs to no ring. The set then shows that no position is
    // repeated.
    qsizetype index = 1;
    for (int ring = 1; ring <= 60; ++ring) {
        for (int k = 0; k < 8 * ring; ++k, ++index) {
            const QPointF p = all.at(index).topLeft();
            ASSERT_EQ(std::max(std::abs(p.x()), std::abs(p.y())), 40.0 * ring) << "candidate " << index;
            seen.insert({p.x(), p.y()});
        }
    }
    EXPECT_EQ(seen.size(), 14640);
    EXPECT_EQ(CardGeometry::candidates(QPointF(100, -60), cardSize).at(3), QRectF(100, -100, 640, 420));
}

TEST(CardGeometry, PlaceNearTakesTheFirstFreeCandidate) {
    struct Case {
        const char* name;
        QList<QRectF> cards;
        QPointF point;
        QRectF expected;
    };
    // The card is centred on the point: (100 - 320, 100 - 210) = (-220, -110), snapped to (-220,
    // -120). With a card on the start, ring 11 is the first clear one: its corner -440 puts the
    // bottom at -20, above the grown edge at -10, while ring 10 ends at 20.
    const std::vector<Case> cases = {
        {"empty board: the snapped origin, halves away from zero", {}, QPointF(100, 100), QRectF(-220, -120, 640, 420)},
        {"a card 10 away only touches the start",
         {QRectF(650, 0, 100, 100)},
         QPointF(320, 210),
         QRectF(0, 0, 640, 420)},
        {"a card 9 away pushes to the first ring",
         {QRectF(649, 0, 100, 100)},
         QPointF(320, 210),
         QRectF(-40, -40, 640, 420)},
        {"a card on the start: the first clear ring",
         {QRectF(0, 0, 640, 420)},
         QPointF(320, 210),
         QRectF(-440, -440, 640, 420)},
        {"every candidate taken by one card", {everywhere}, QPointF(320, 210), QRectF(40, 40, 640, 420)},
        {"every candidate taken by two cards",
         {everywhere, QRectF(0, 0, 1, 1)},
         QPointF(320, 210),
         QRectF(80, 80, 640, 420)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CardGeometry::placeNear(c.cards, cardSize, c.point), c.expected);
        EXPECT_EQ(CardGeometry::place(c.cards, std::nullopt, cardSize, c.point), c.expected);
    }
}

TEST(CardGeometry, PlaceInAVisibleRect) {
    struct Case {
        const char* name;
        QList<QRectF> cards;
        QRectF visible;
        QRectF expected;
    };
    // In the third case the search starts at (180, 200). Ring 11 reaches y = 640, and x = 20 is
    // its first step not left of the view. In the fourth, y = 460 lies below the view's bottom at
    // 450 and is accepted because nothing nearer is free.
    const std::vector<Case> cases = {
        {"empty board: centred on the visible rect", {}, QRectF(0, 0, 1000, 800), QRectF(180, 200, 640, 420)},
        {"an origin before the visible rect moves to the grid after its edge",
         {},
         QRectF(10, 10, 300, 300),
         QRectF(20, 20, 640, 420)},
        {"free rects above or left are passed over",
         {QRectF(180, 200, 640, 420)},
         QRectF(0, 0, 1000, 800),
         QRectF(20, 640, 640, 420)},
        {"with no title bar on screen, the first free rect below or right",
         {QRectF(40, 20, 640, 420)},
         QRectF(0, 0, 700, 450),
         QRectF(0, 460, 640, 420)},
        {"nothing free: the start moved by 40 per card",
         {everywhere},
         QRectF(0, 0, 1000, 800),
         QRectF(220, 240, 640, 420)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The far-off point must have no effect when a visible rect is given.
        EXPECT_EQ(CardGeometry::place(c.cards, c.visible, cardSize, QPointF(-5000, 7000)), c.expected);
    }
}

TEST(CardGeometry, PlaceNeverGoesAboveOrLeftOfTheVisibleRect) {
    // A crowded strip of cards across the view; each placement joins the crowd.
    const QList<QRectF> views = {QRectF(0, 0, 1200, 800), QRectF(-3017, 455, 900, 700), QRectF(33, -2000, 640, 420)};
    for (const QRectF& view : views) {
        QList<QRectF> cards;
        for (int i = 0; i < 12; ++i) {
            const QRectF placed = CardGeometry::place(cards, view, cardSize, QPointF());
            SCOPED_TRACE(i);
            ASSERT_GE(placed.left(), view.left());
            ASSERT_GE(placed.top(), view.top());
            // This has to run before the card is appended, or the card would meet itself.
            ASSERT_FALSE(meetsAny(placed, cards));
            cards.append(placed);
        }
    }
}
