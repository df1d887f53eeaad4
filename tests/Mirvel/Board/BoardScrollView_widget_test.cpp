/*
 * Drives the board's scroll view in a shown 1200 by 800 window and checks its camera, its
 * background and its handling of the mouse. The fixture chains a temporary preferences file, a
 * theme store and the view, then records the view's callbacks in Reports. Tests move the camera by
 * call or by mouse and compare the centre, the zoom and what was reported. Background tests change
 * the theme's preferences, render the view into an image and read single pixels, relying on board
 * (0, 0) lying at pixel (600, 400).
 */
#include "Mirvel/Board/BoardScrollView.h"

#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace cobaltine;
using mirvel::BoardScrollView;
using mirvel::ThemeStore;
using testsupport::pumpUntil;

namespace {

// Counts what the view reports.
struct Reports {
    int cameraChanges = 0;
    QList<BoardGesture> gestures;
    int emptyClicks = 0;
};

class BoardViewTest : public ::testing::Test {
protected:
    // The order of these members matters: each one uses those above it, and they are destroyed
    // from the bottom up, so the view goes before the theme and the theme before the folder.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("preferences.json")));
    ThemeStore theme{defaults, [] { return true; }};
    BoardScrollView view{theme};
    Reports reports;

    void SetUp() override {
        view.resize(1200, 800);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The pixel positions in the tests assume exactly this viewport, and the size may settle
        // only after events have run.
        ASSERT_TRUE(pumpUntil([&] { return view.viewport()->size() == QSize(1200, 800); }));
        // Connected last, so that showing and sizing the window do not count as reports.
        view.onCameraChange = [this] { ++reports.cameraChanges; };
        view.onUserGesture = [this](BoardGesture g) { reports.gestures.append(g); };
        view.onEmptyClick = [this] { ++reports.emptyClicks; };
    }

    // Within a screen pixel of `point`.
    ::testing::AssertionResult centredOn(const QPointF& point) {
        const QPointF c = view.centerPoint();
        // One screen pixel in board units, so the allowance grows as the view zooms out: 10 units
        // at zoom 0.1, a quarter unit at 4. The small extra term absorbs floating point error.
        const qreal pixel = 1 / view.magnification() + 1e-6;
        if (std::abs(c.x() - point.x()) <= pixel && std::abs(c.y() - point.y()) <= pixel)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "centre (" << c.x() << ", " << c.y() << "), wanted (" << point.x() << ", " << point.y() << ")";
    }

    // The viewport rendered over a red image.
    QImage renderOverRed() {
        QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        // Opaque red shows up wherever the view leaves a pixel alone or blends with it, so a
        // background that truly replaces what is below has no red in it.
        image.fill(Qt::red);
        QPainter painter(&image);
        view.render(&painter);
        painter.end();
        return image;
    }
};

// The allowance covers rounding, since colours in a premultiplied image are stored multiplied by
// their alpha and divided again when read. Alpha is compared like the other channels.
bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

}  // namespace

TEST_F(BoardViewTest, ANewViewShowsTheBoardsCentreAtActualSize) {
    EXPECT_TRUE(centredOn(QPointF(0, 0)));
    EXPECT_EQ(view.magnification(), 1.0);
    EXPECT_EQ(view.canvas()->sceneRect(), QRectF(-20000, -20000, 40000, 40000));
    EXPECT_GE(theme.canvasCount(), 1);
}

TEST_F(BoardViewTest, SetZoomClampsAndKeepsTheCentre) {
    struct Case {
        const char* name;
        qreal zoom;
        qreal magnification;
    };
    // Zoom is held between 0.1 and 4. Each row also differs from the zoom before it (1, then 4,
    // 0.1, 0.5 and 1), so each must report a camera change.
    const std::vector<Case> cases = {
        {"above the maximum", 10, 4.0},
        {"below the minimum", 0.01, 0.1},
        {"inside the range", 0.5, 0.5},
        {"back to actual size", 1, 1},
    };
    // Far from the origin, so a zoom that fell back to the middle of the board would be noticed.
    view.center(QPointF(1234, -567));
    for (const Case& c : cases) {
        reports = {};
        view.setZoom(c.zoom);
        EXPECT_EQ(view.magnification(), c.magnification) << c.name;
        EXPECT_TRUE(centredOn(QPointF(1234, -567))) << c.name;
        EXPECT_GE(reports.cameraChanges, 1) << c.name;
        // Gestures stand for the user's own moves; a zoom set by code changes the camera without
        // being one.
        EXPECT_TRUE(reports.gestures.isEmpty()) << c.name;
    }
}

TEST_F(BoardViewTest, ZoomAboutKeepsThePointUnderThePointerAndStopsAtTheLimits) {
    // Well off the centre, so zooming about the middle of the view would fail. The point is board
    // (300, -200), and to keep it there at zoom 2 the centre has to move to (150, -100).
    const QPointF pointer(900, 200);
    const QPointF under = view.mapToScene(pointer.toPoint());
    view.zoomAbout(2, pointer);
    EXPECT_EQ(view.magnification(), 2.0);
    const QPointF after = view.mapToScene(pointer.toPoint());
    EXPECT_NEAR(after.x(), under.x(), 1.0);
    EXPECT_NEAR(after.y(), under.y(), 1.0);
    EXPECT_EQ(reports.gestures, QList<BoardGesture>{BoardGesture::zoom});
    EXPECT_GE(reports.cameraChanges, 1);

    view.setZoom(4);
    reports = {};
    const QPointF centre = view.centerPoint();
    // The first argument is a factor on the current zoom: 4 times 1.5 would be 6, which is held at
    // 4. As nothing changes, the centre must be exactly the same and no report may be made.
    view.zoomAbout(1.5, pointer);
    EXPECT_EQ(view.magnification(), 4.0);
    EXPECT_EQ(view.centerPoint(), centre);
    EXPECT_EQ(reports.cameraChanges, 0);
    EXPECT_TRUE(reports.gestures.isEmpty());
}

TEST(BoardScrollView, MarksStayAtLeastTwentyScreenPointsApart) {
    struct Case {
        const char* name;
        qreal zoom;
        qreal spacing;
    };
    // The spacing starts at 40 and doubles until marks are at least 20 pixels apart. At 0.4, 40
    // gives 16 pixels, so 80 is used for 32; at 0.5, 40 gives exactly 20 and is kept. Zero and
    // NaN, for which doubling has no end, give the same 320 as zoom 0.1.
    const std::vector<Case> cases = {
        {"far out", 0.1, 320}, {"half", 0.5, 40},   {"below half", 0.4, 80}, {"actual size", 1, 40},
        {"close in", 4, 40},   {"0.15", 0.15, 160}, {"no zoom", 0, 320},     {"not a number", NAN, 320},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardScrollView::markSpacing(c.zoom), c.spacing) << c.name;
}

TEST_F(BoardViewTest, TheBackgroundReplacesWhatIsUnderneathAtTheChosenAlpha) {
    struct Case {
        const char* name;
        BoardBackground background;
        double transparency;
    };
    const std::vector<Case> cases = {
        {"dots, see-through", BoardBackground::dots, 0.3},
        {"grid, see-through", BoardBackground::grid, 0.3},
        {"plain, opaque", BoardBackground::plain, 0},
        {"plain, most see-through", BoardBackground::plain, 0.5},
    };
    for (const Case& c : cases) {
        theme.update([&](MirvelPreferences& p) {
            p.board.background = c.background;
            p.board.transparency = c.transparency;
        });
        const QImage image = renderOverRed();
        // Board (20, 20): between marks at actual size.
        const QColor between = image.pixelColor(620, 420);
        // The pixel must carry the chosen alpha itself, 0.7 for a transparency of 0.3. Blending
        // over the opaque red would leave it at full alpha.
        const QColor wanted = mirvel::themeColor(theme.resolved().chrome.canvas, 1 - c.transparency);
        EXPECT_TRUE(near(between, wanted)) << c.name << ": " << between.name(QColor::HexArgb).toStdString() << " vs "
                                           << wanted.name(QColor::HexArgb).toStdString();
    }
}

// At zoom 4 marks are 40 units or 160 pixels apart, so one lies at the view's centre and (680,
// 480) is half way to the next. At 0.1 the corner is 20000 / 320 = 62.5 spacings from the centre,
// and 160 units are 16 pixels, which puts a mark at (616, 416).
TEST_F(BoardViewTest, MarksLieOnTheBoardsCornerGrid) {
    struct Case {
        const char* name;
        qreal zoom;
        QPoint mark;   // a pixel on a mark
        QPoint empty;  // a pixel between marks
    };
    // At 0.1 marks lie 320 apart counted from the board's corner: at ±160 round the centre, not on it.
    const std::vector<Case> cases = {
        {"close in", 4, {600, 400}, {680, 480}},
        {"far out", 0.1, {616, 416}, {600, 400}},
    };
    theme.update([](MirvelPreferences& p) { p.board.background = BoardBackground::dots; });
    const QColor dot = mirvel::themeColor(theme.resolved().chrome.gridDot);
    const QColor canvas = mirvel::themeColor(theme.resolved().chrome.canvas);
    for (const Case& c : cases) {
        view.setZoom(c.zoom);
        view.center(QPointF(0, 0));
        const QImage image = renderOverRed();
        EXPECT_TRUE(near(image.pixelColor(c.mark), dot)) << c.name;
        EXPECT_TRUE(near(image.pixelColor(c.empty), canvas)) << c.name;
    }
}

TEST_F(BoardViewTest, TransparencyRepaintsTheBoard) {
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            // False lets the event through, so the view still paints while it is being counted.
            return false;
        }
    } counter;
    view.viewport()->installEventFilter(&counter);
    // Delivers paints that are already waiting, so that they are not taken for the effect of the
    // change below.
    QCoreApplication::processEvents();
    const int before = counter.paints;
    theme.update([](MirvelPreferences& p) { p.board.transparency = 0.2; });
    EXPECT_TRUE(pumpUntil([&] { return counter.paints > before; }));
    // The counter is local and the view outlives it, so it is detached before it goes.
    view.viewport()->removeEventFilter(&counter);
}

TEST_F(BoardViewTest, DraggingEmptyBoardPansWithTheClosedHand) {
    // Outside the visible part of the board, about 600 by 400 units each way from the centre, so
    // the press below still lands on empty board.
    auto* focusable = new QGraphicsRectItem(3000, 3000, 100, 100);
    focusable->setFlag(QGraphicsItem::ItemIsFocusable);
    view.canvas()->addItem(focusable);
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    focusable->setFocus();
    // Makes sure there is a focus to lose; otherwise the null check after the press would prove
    // nothing.
    ASSERT_EQ(view.canvas()->focusItem(), focusable);

    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(600, 400));
    // The click is reported on the press itself, before any move or release.
    EXPECT_EQ(reports.emptyClicks, 1);
    EXPECT_EQ(view.canvas()->focusItem(), nullptr);
    EXPECT_TRUE(view.hasFocus());

    QTest::mouseMove(view.viewport(), QPoint(650, 430));
    // The board follows the hand: dragging 50 right and 30 down at actual size brings what was
    // left of and above the centre into the middle.
    EXPECT_TRUE(centredOn(QPointF(-50, -30)));
    EXPECT_EQ(reports.gestures, QList<BoardGesture>{BoardGesture::pan});
    EXPECT_GE(reports.cameraChanges, 1);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ClosedHandCursor);

    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(650, 430));
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::ArrowCursor);
    // With the button up the same kind of move must leave the camera alone.
    QTest::mouseMove(view.viewport(), QPoint(700, 500));
    EXPECT_TRUE(centredOn(QPointF(-50, -30)));
}

TEST_F(BoardViewTest, APressOnAnItemIsNotAPressOnTheBoard) {
    auto* card = new QGraphicsRectItem(-50, -50, 100, 100);
    // A plain item ignores a press unless it is movable or selectable, and an ignored press could
    // pass for one on the empty board.
    card->setFlag(QGraphicsItem::ItemIsMovable);
    view.canvas()->addItem(card);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(600, 400));
    QTest::mouseMove(view.viewport(), QPoint(640, 420));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(640, 420));
    EXPECT_EQ(reports.emptyClicks, 0);
    EXPECT_TRUE(reports.gestures.isEmpty());
    EXPECT_TRUE(centredOn(QPointF(0, 0)));
}

TEST_F(BoardViewTest, RevealMovesOnlyWhenPartOfTheCardIsHiddenAndThenShowsItAll) {
    view.reveal(QRectF(-100, -50, 400, 300));
    EXPECT_EQ(reports.cameraChanges, 0);
    EXPECT_TRUE(centredOn(QPointF(0, 0)));

    // Works out the area left inside the window's chrome afresh on each call, so it follows the
    // camera after every reveal.
    const auto usable = [&] {
        return BoardCamera::usableRect(view.visibleRect(), ChromeInsets::mainWindow(), view.magnification());
    };
    // Its title bar in view, its lower part not: the view slides down just far enough, at the same zoom.
    const QRectF low(-100, 0, 640, 420);
    // The card ends at y 420 while the view ends at 400, so there is something to reveal; the
    // check guards against a reveal that passes by doing nothing.
    ASSERT_FALSE(usable().contains(low));
    view.reveal(low);
    EXPECT_GE(reports.cameraChanges, 1);
    EXPECT_TRUE(usable().contains(low));
    EXPECT_EQ(view.magnification(), 1.0);
    // The view stops as soon as the card's lower edge is 20 units above the end of the usable
    // area.
    EXPECT_NEAR(usable().bottom(), low.bottom() + 20, 1.0);

    const QRectF far(5000, 4000, 640, 420);
    view.reveal(far);
    EXPECT_TRUE(reports.gestures.isEmpty());
    EXPECT_TRUE(usable().contains(far));
}

TEST_F(BoardViewTest, ResizingKeepsTheCentre) {
    view.center(QPointF(300, 200));
    view.setZoom(0.7);
    // The sizes follow one another on the same view and are all compared with the first centre, so
    // small errors would add up. The odd 901 by 601 puts the middle between two pixels.
    for (const QSize size : {QSize(900, 700), QSize(1500, 1000), QSize(901, 601)}) {
        view.resize(size);
        ASSERT_TRUE(pumpUntil([&] { return view.viewport()->size() == size; }));
        EXPECT_TRUE(centredOn(QPointF(300, 200))) << size.width() << "x" << size.height();
    }
}

TEST_F(BoardViewTest, MovingToAnotherParentIsReported) {
    QStringList heard;
    // Both callbacks write to one list, so the comparison checks their order as well as that each
    // came once.
    view.onWindowWillChange = [&] { heard << "will"; };
    view.onWindowChange = [&] { heard << "did"; };
    QWidget window;
    view.setParent(&window);
    EXPECT_EQ(heard, QStringList({"will", "did"}));
    // A widget deletes its children, and the view is a member of the fixture, so it has to leave
    // before the local window is destroyed.
    view.setParent(nullptr);
}
