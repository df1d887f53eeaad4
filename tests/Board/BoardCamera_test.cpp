/*
 * Checks the camera arithmetic of the board: zoom factors, panning, zooming about a point, and the
 * moves that bring cards into view. The expected values rest on one shared window and one set of
 * chrome insets, which cover part of that window. A camera is a zoom and a centre in board
 * coordinates, and the centre is that of the whole window, not of its uncovered part. The fitting
 * and revealing functions return an optional move, where an empty result means the camera stays
 * where it is.
 */
#include "CobaltineKit/Board/BoardCamera.h"

#include "support/QtPrinting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace BoardCamera = cobaltine::BoardCamera;
using cobaltine::ChromeInsets;

namespace cobaltine::BoardCamera {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of Move.
// It makes a failed comparison of an optional move readable instead of a dump of bytes.
inline void PrintTo(const Move& m, std::ostream* out) {
    *out << "zoom " << m.zoom << " at (" << m.center.x() << ", " << m.center.y() << ")";
}
}  // namespace cobaltine::BoardCamera

namespace {

// The insets run top 100, left 68, bottom 56, right 0, so 1000 - 68 and 800 - 100 - 56 stay
// uncovered. The middle of that area lies (68 - 0) / 2 = 34 right of and (100 - 56) / 2 = 22 below
// the window's middle. The 34 / zoom and 22 / zoom terms in the expectations below are this offset
// in board points.
const ChromeInsets chrome = ChromeInsets::mainWindow();
const QSizeF window(1000, 800);  // leaves 932 x 644 uncovered

}  // namespace

TEST(ChromeInsets, TheMainWindowsChromeAndTheZeroValue) {
    EXPECT_EQ(chrome, (ChromeInsets{100, 68, 56, 0}));
    EXPECT_EQ(ChromeInsets(), (ChromeInsets{0, 0, 0, 0}));
    EXPECT_NE(chrome, ChromeInsets());
}

TEST(BoardCamera, ZoomFactorIsExponentialAndClamped) {
    struct Case {
        const char* name;
        bool precise;
        bool inverted;
        qreal delta;
        qreal factor;
    };
    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    // A wheel notch counts 0.1 in the exponent and a precise point 0.01, so ten points equal one
    // notch. The result is held between 0.5 and 2. NaN needs its own rule, because comparisons
    // with it are false and a plain clamp could let it through.
    const std::vector<Case> cases = {
        {"no delta", false, false, 0, 1},
        {"a wheel notch", false, false, 1, std::exp(0.1)},
        {"ten touchpad points", true, false, 10, std::exp(0.1)},
        {"inverted turns it round", true, true, 10, std::exp(-0.1)},
        {"at most 2", false, false, 100, 2},
        {"at least 0.5", false, false, -100, 0.5},
        {"an endless delta is clamped", true, false, std::numeric_limits<qreal>::infinity(), 2},
        {"no number is no zoom", false, false, nan, 1},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(BoardCamera::zoomFactor(c.precise, c.inverted, c.delta), c.factor) << c.name;
    }
}

TEST(BoardCamera, PanAndZoomAboutAPoint) {
    // The delta is in screen points and is divided by the zoom. It is subtracted on x but added on
    // y: 100 - 10 / 2 = 95 and 100 + 20 / 2 = 110.
    EXPECT_EQ(BoardCamera::panOrigin(QPointF(100, 100), QPointF(10, 20), 2), QPointF(95, 110));
    EXPECT_EQ(BoardCamera::panOrigin(QPointF(0, 0), QPointF(10, 10), 0.5), QPointF(-20, 20));
    // A zoom of zero must still give finite coordinates, as an infinite origin would spoil later
    // arithmetic.
    const QPointF nearZero = BoardCamera::panOrigin(QPointF(0, 0), QPointF(1, 1), 0);
    EXPECT_TRUE(std::isfinite(nearZero.x()) && std::isfinite(nearZero.y()));
    // The distance from the fixed point to the centre scales by old zoom over new zoom: 100 * 1 /
    // 2 = 50. When the centre is the fixed point itself, it does not move.
    EXPECT_EQ(BoardCamera::centerAfterZoom(QPointF(100, 0), QPointF(0, 0), 1, 2), QPointF(50, 0));
    EXPECT_EQ(BoardCamera::centerAfterZoom(QPointF(10, 10), QPointF(10, 10), 1, 3), QPointF(10, 10));
    EXPECT_EQ(BoardCamera::centerAfterZoom(QPointF(0, 40), QPointF(0, 0), 2, 1), QPointF(0, 80));
}

TEST(BoardCamera, UsableRectLeavesOutTheChrome) {
    struct Case {
        const char* name;
        QRectF visible;
        qreal zoom;
        QRectF usable;
    };
    // Insets are screen sizes, so they are divided by the zoom: at zoom 2 the left 68 covers 34
    // board points. A view too small for them keeps its inset origin but gets size zero.
    const std::vector<Case> cases = {
        {"at zoom 1", QRectF(0, 0, 1000, 800), 1, QRectF(68, 100, 932, 644)},
        {"zoomed in, the chrome covers fewer board points", QRectF(0, 0, 500, 400), 2, QRectF(34, 50, 466, 322)},
        {"a view smaller than the chrome is empty, not negative", QRectF(10, 10, 50, 50), 1, QRectF(78, 110, 0, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardCamera::usableRect(c.visible, chrome, c.zoom), c.usable) << c.name;
}

TEST(BoardCamera, FitAllCentresTheCardsInTheUncoveredView) {
    EXPECT_EQ(BoardCamera::fitAll({}, window, chrome, 60, 0.1, 1.5), std::nullopt);

    struct Case {
        const char* name;
        QList<QRectF> frames;
        qreal minZoom;
        BoardCamera::Move expected;
    };
    // The margin is added on both sides of the union. In the second case 840 x 600 grows to 960 x
    // 720, and the height decides with 644 / 720. The last case guards against QRectF::united,
    // which skips a null rect: the point at x = 800 must still widen the union to 800.
    const std::vector<Case> cases = {
        {"one tiny card zooms to exactly the maximum",
         {QRectF(0, 0, 1, 1)},
         0.1,
         {1.5, QPointF(0.5 - 68.0 / 2 / 1.5, 0.5 - 44.0 / 2 / 1.5)}},
        {"the union of all cards with a margin of 60",
         {QRectF(-400, -300, 100, 100), QRectF(340, 200, 100, 100)},
         0.1,
         {std::min(932.0 / 960, 644.0 / 720), QPointF(20 - 34 / (644.0 / 720), 0 - 22 / (644.0 / 720))}},
        {"a huge board stops at the minimum",
         {QRectF(0, 0, 100000, 10)},
         0.25,
         {0.25, QPointF(50000 - 34 / 0.25, 5 - 22 / 0.25)}},
        {"a card of no size still counts",
         {QRectF(0, 0, 200, 200), QRectF(800, 0, 0, 0)},
         0.1,
         {std::min(932.0 / 920, 644.0 / 320), QPointF(400 - 34 / (932.0 / 920), 100 - 22 / (932.0 / 920))}},
    };
    for (const Case& c : cases) {
        const auto move =
            BoardCamera::fitAll(c.frames, window, chrome, BoardCamera::fitMargin, c.minZoom, BoardCamera::fitMaxZoom);
        ASSERT_TRUE(move.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(move->zoom, c.expected.zoom) << c.name;
        EXPECT_DOUBLE_EQ(move->center.x(), c.expected.center.x()) << c.name;
        EXPECT_DOUBLE_EQ(move->center.y(), c.expected.center.y()) << c.name;
    }
}

TEST(BoardCamera, RevealMovesOnlyWhenTheTitleBandIsHiddenAndNeverZoomsIn) {
    struct Case {
        const char* name;
        QRectF card;
        QRectF usable;
        qreal current;
        qreal minZoom;
        std::optional<BoardCamera::Move> expected;
    };
    const QRectF usable(68, 100, 932, 644);
    // The margin here is 20 on each side, so a 4000 x 3000 card needs 3040 in height and the zoom
    // becomes 644 / 3040. The minimum limits zooming out but must not raise a zoom that is already
    // lower: at 0.2 with a minimum of 0.25 the result stays 0.2.
    const std::vector<Case> cases = {
        {"a visible title band stays put, though the rest is off screen", QRectF(100, 700, 640, 420), usable, 1, 0.25,
         std::nullopt},
        {"a title band at the usable rect's edges is visible", QRectF(68, 100, 932, 420), usable, 1, 0.25,
         std::nullopt},
        {"a card off screen is centred at the same zoom", QRectF(5000, 5000, 640, 420), usable, 1, 0.25,
         BoardCamera::Move{1, QPointF(5320 - 34, 5210 - 22)}},
        {"a card larger than the view zooms out", QRectF(0, 2000, 4000, 3000), usable, 1, 0.1,
         BoardCamera::Move{644.0 / 3040, QPointF(2000 - 34 / (644.0 / 3040), 3500 - 22 / (644.0 / 3040))}},
        {"never below the minimum", QRectF(0, 2000, 4000, 3000), usable, 1, 0.25,
         BoardCamera::Move{0.25, QPointF(2000 - 34 / 0.25, 3500 - 22 / 0.25)}},
        {"a camera already below the minimum stays there", QRectF(9000, 0, 100, 100), usable, 0.2, 0.25,
         BoardCamera::Move{0.2, QPointF(9050 - 34 / 0.2, 50 - 22 / 0.2)}},
    };
    for (const Case& c : cases) {
        const auto move = BoardCamera::reveal(c.card, c.usable, window, chrome, c.current, c.minZoom);
        ASSERT_EQ(move.has_value(), c.expected.has_value()) << c.name;
        // The assertion above has matched both optionals, so past this point the expected move can
        // be dereferenced too.
        if (!move) continue;
        EXPECT_DOUBLE_EQ(move->zoom, c.expected->zoom) << c.name;
        EXPECT_LE(move->zoom, c.current) << c.name;
        EXPECT_DOUBLE_EQ(move->center.x(), c.expected->center.x()) << c.name;
        EXPECT_DOUBLE_EQ(move->center.y(), c.expected->center.y()) << c.name;
    }
}

TEST(BoardCamera, RevealWholeSlidesTheLeastThatShowsAllOfANewCard) {
    // The camera at (500, 400), zoom 1: the uncovered part is (68, 100) to (1000, 744).
    const QPointF centre(500, 400);
    struct Case {
        const char* name;
        QRectF card;
        qreal current;
        qreal minZoom;
        std::optional<BoardCamera::Move> expected;
    };
    // Each slide is the distance from the card's edge, with a margin of 20, to the uncovered edge
    // it passes: the bottom 920 + 20 = 940 lies 196 below 744. In the last case the width 2040
    // sets the zoom to 932 / 2040. The right inset is 0, so the centre sits 500 / zoom left of
    // 2020, while y already fits and stays.
    const std::vector<Case> cases = {
        {"all in view with its margin", QRectF(88, 120, 640, 420), 1, 0.25, std::nullopt},
        {"its lower part off screen: down by what is missing", QRectF(100, 500, 640, 420), 1, 0.25,
         BoardCamera::Move{1, QPointF(500, 400 + 940 - 744)}},
        {"above the view: up by what is missing", QRectF(300, -200, 640, 420), 1, 0.25,
         BoardCamera::Move{1, QPointF(500, 400 - 220 - 100)}},
        {"off both edges: along both axes", QRectF(900, 600, 640, 420), 1, 0.25,
         BoardCamera::Move{1, QPointF(500 + 1560 - 1000, 400 + 1040 - 744)}},
        {"left of the view: left by what is missing", QRectF(-1000, 200, 640, 420), 1, 0.25,
         BoardCamera::Move{1, QPointF(500 - 1020 - 68, 400)}},
        {"too wide: zooms out until it fits, then slides", QRectF(0, 0, 2000, 420), 1, 0.1,
         BoardCamera::Move{932.0 / 2040, QPointF(2020 - 500 / (932.0 / 2040), 400)}},
    };
    for (const Case& c : cases) {
        const auto move = BoardCamera::revealWhole(c.card, centre, window, chrome, c.current, c.minZoom);
        ASSERT_EQ(move.has_value(), c.expected.has_value()) << c.name;
        if (!move) continue;
        EXPECT_DOUBLE_EQ(move->zoom, c.expected->zoom) << c.name;
        // Wherever it moved, the whole card with its margin lies in the uncovered part.
        const QRectF visible(move->center.x() - window.width() / 2 / move->zoom,
                             move->center.y() - window.height() / 2 / move->zoom, window.width() / move->zoom,
                             window.height() / move->zoom);
        // In the too-wide case the card and its margin fill the uncovered width exactly, so the
        // small slack keeps rounding from failing the containment check.
        EXPECT_TRUE(BoardCamera::usableRect(visible, chrome, move->zoom)
                        .adjusted(-1e-6, -1e-6, 1e-6, 1e-6)
                        .contains(c.card.adjusted(-20, -20, 20, 20)))
            << c.name;
        EXPECT_NEAR(move->center.x(), c.expected->center.x(), 1e-9) << c.name;
        EXPECT_NEAR(move->center.y(), c.expected->center.y(), 1e-9) << c.name;
    }
}
