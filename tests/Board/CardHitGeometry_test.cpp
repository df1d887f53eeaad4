/*
 * Checks what lies under a point on a card: a control, a resize handle, the title band or nothing.
 * Sizes are in card points and grow as the zoom falls, so targets keep a usable size on screen.
 * The target function takes the corners in a fixed order, and a handle is identified by its index
 * in that order.
 */
#include "CobaltineKit/Board/CardHitGeometry.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <cmath>

namespace CardHitGeometry = cobaltine::CardHitGeometry;
using Target = cobaltine::CardHitGeometry::Target;

namespace cobaltine::CardHitGeometry {
inline void PrintTo(const Target& t, std::ostream* out) {
    // Indexed by the number of the kind, so the names must follow the order of the enum. The
    // handle index is read for handles alone.
    const char* names[] = {"handle", "control", "titleBand", "none"};
    *out << names[int(t.kind())];
    if (t.kind() == Target::Kind::handle) *out << " " << t.handleIndex();
}
}  // namespace cobaltine::CardHitGeometry

TEST(CardHitGeometry, HandleSquaresStayTenScreenPointsButNeverUnderTwelve) {
    struct Case {
        const char* name;
        qreal zoom;
        QRectF rect;
    };
    // The side is 10 / zoom but at least 12, centred on the corner: zoom 0.5 gives 20, while zoom
    // 1 would give 10 and is raised to 12.
    const std::vector<Case> cases = {
        {"zoom 1: 12 card points", 1, QRectF(-6, -6, 12, 12)},
        {"zoom 2: still 12", 2, QRectF(-6, -6, 12, 12)},
        {"zoom 0.5: 20 card points", 0.5, QRectF(-10, -10, 20, 20)},
        {"zoom 0.1: 100 card points", 0.1, QRectF(-50, -50, 100, 100)},
    };
    for (const Case& c : cases) EXPECT_EQ(CardHitGeometry::handleRect(QPointF(0, 0), c.zoom), c.rect) << c.name;
    EXPECT_EQ(CardHitGeometry::handleRect(QPointF(640, 420), 1), QRectF(634, 414, 12, 12));
    // A zoom of zero must not lead to an infinite square.
    EXPECT_TRUE(std::isfinite(CardHitGeometry::handleRect(QPointF(0, 0), 0).width()));
}

TEST(CardHitGeometry, TitleBandReachesBelowTheBarOnlyWhenZoomedOut) {
    struct Case {
        const char* name;
        qreal zoom;
        qreal height;
    };
    // The height is 12 / zoom but at least 30, so it starts to grow below zoom 0.4: 12 / 0.2 = 60.
    const std::vector<Case> cases = {
        {"zoom 1", 1, 30}, {"zoom 0.4", 0.4, 30}, {"zoom 0.2", 0.2, 60}, {"zoom 0.1", 0.1, 120}, {"zoom 3", 3, 30},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(CardHitGeometry::titleBandHeight(c.zoom), c.height) << c.name;
}

TEST(CardHitGeometry, CornersFollowTheHandleOrder) {
    // Top-left, top-right, bottom-left, bottom-right. Changing this order changes the meaning of
    // the handle indices.
    const QList<QPointF> expected = {QPointF(0, 0), QPointF(640, 0), QPointF(0, 420), QPointF(640, 420)};
    EXPECT_EQ(CardHitGeometry::corners(QSizeF(640, 420)), expected);
}

TEST(CardHitGeometry, TargetTakesTheFirstMatch) {
    struct Case {
        const char* name;
        QSizeF size;
        QList<QRectF> controls;
        QPointF point;
        qreal zoom;
        Target expected;
    };
    const QSizeF card(640, 420);
    const QList<QRectF> closeButton = {QRectF(0, 0, 20, 20)};
    // Controls are tried before corners, and corners before the band. Areas include their left and
    // top edges but not the right and bottom ones, so the corner square from 634 to 646 misses
    // 646. On the 10 x 10 card the four squares all contain (5, 5), and the first one wins. The
    // band runs from 30 up to titleBandHeight, so at zoom 1 it is empty.
    const std::vector<Case> cases = {
        {"a control beats the corner under it", card, closeButton, {1, 1}, 1, Target::control()},
        {"a control's right edge is outside it", card, {QRectF(100, 5, 20, 20)}, {120, 10}, 1, Target::none()},
        {"a control's left edge is inside it", card, {QRectF(100, 5, 20, 20)}, {100, 10}, 1, Target::control()},
        {"the top-right corner", card, closeButton, {639, 1}, 1, Target::handle(1)},
        {"the bottom-left corner, just outside the card", card, {}, {-5, 425}, 1, Target::handle(2)},
        {"a corner square's far edge is outside", card, {}, {646, 426}, 1, Target::none()},
        {"overlapping squares of a tiny card: the first corner", QSizeF(10, 10), {}, {5, 5}, 1, Target::handle(0)},
        {"zoomed out, the band below the bar", card, {}, {100, 45}, 0.2, Target::titleBand()},
        {"the band starts at 30", card, {}, {100, 30}, 0.2, Target::titleBand()},
        {"the band ends before 60 at zoom 0.2", card, {}, {100, 60}, 0.2, Target::none()},
        {"the bar itself is not the band", card, {}, {100, 29}, 0.2, Target::none()},
        {"zoom 1 has no band", card, {}, {100, 30}, 1, Target::none()},
        {"outside the card is no band", card, {}, {700, 45}, 0.2, Target::none()},
        {"the middle of the card", card, closeButton, {320, 210}, 1, Target::none()},
    };
    for (const Case& c : cases) {
        const QList<QPointF> corners = CardHitGeometry::corners(c.size);
        EXPECT_EQ(CardHitGeometry::target(corners, c.controls, c.point, c.size, c.zoom), c.expected) << c.name;
    }
}

TEST(CardHitGeometry, TargetsCompareHandlesByIndex) {
    EXPECT_EQ(Target::handle(2), Target::handle(2));
    EXPECT_NE(Target::handle(1), Target::handle(2));
    // A handle with index 0 must not equal a target that has no index, so the kind has to be
    // compared as well.
    EXPECT_NE(Target::handle(0), Target::control());
    EXPECT_EQ(Target::titleBand(), Target::titleBand());
    EXPECT_NE(Target::titleBand(), Target::none());
}
