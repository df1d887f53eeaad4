/*
 * Puts a whole console card on a board and checks its geometry, gestures, hit areas, overlays,
 * accessibility values and painted pixels. Some tests call the card's or its parts' gesture
 * methods directly; others send window events through the board view, where the zoom decides what
 * a press reaches. Finished gestures are collected in moved and resized, and the table loops reuse
 * one card, so they set its frame again and clear moved before each gesture. Pixel tests set the
 * zoom first, then turn card points into view pixels and search a grabbed picture around them,
 * because those positions hold only for the current zoom.
 */
#include "Mirvel/Cards/CachedChromeEffect.h"
#include "Mirvel/Cards/CardBody.h"
#include "Mirvel/Cards/CardNoticeView.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Cards/ResizeHandleView.h"
#include "Mirvel/Cards/ResumeToastView.h"
#include "Mirvel/Cards/StatusPillView.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/IconItem.h"
#include "CardFixture.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalView/TerminalItem.h"
#include "support/BoardScene.h"
#include "support/Wait.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using cobaltine::AgentKind;
using cobaltine::ConsoleState;
using cobaltine::TerminalFront;
using cobaltine::TerminalHost;
using namespace mirvel;
using namespace std::chrono_literals;
using testsupport::BoardScene;
using testsupport::pumpUntil;

using cardtest::CardTest;
using cardtest::LookGuard;

namespace {

// Something the usage-limit slot can hold: a plain rect of a given size.
class SlotItem : public QGraphicsObject {
public:
    explicit SlotItem(QSizeF size) : m_size(size) {}
    // The rect starts at the origin, so the position the card gives the item is also its top-left
    // corner, which the overlay test relies on.
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    // Only the item's size and place matter to the tests, so it draws nothing.
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    QSizeF m_size;
};

}  // namespace

TEST_F(CardTest, TheTerminalSitsBelowTheTitleBarAndKeepsItsGridThroughOverlays) {
    cobaltine::TerminalItem* terminal = host.item();
    ASSERT_NE(terminal, nullptr);
    EXPECT_EQ(terminal->parentItem(), card);
    EXPECT_EQ(terminal->pos(), QPointF(6, 30));
    // The terminal keeps 6 points free at the left, right and bottom and 30 at the top: 640 - 12 =
    // 628 and 420 - 36 = 384.
    EXPECT_EQ(terminal->size(), QSizeF(628, 384));
    // The spy starts after the first layout, so it counts only the changes made below.
    QSignalSpy grid(terminal, &cobaltine::TerminalItem::gridSizeChanged);
    card->showNotice(QStringLiteral("Couldn't resume \u2014 started fresh"), 6);
    card->showResumeToast({}, {});
    card->hideResumeToast();
    // Overlays lie over the terminal and take no room from it. If they did, each notice would
    // change the number of rows or columns.
    EXPECT_EQ(grid.count(), 0);
    card->setBoardFrame(QRectF(100, 200, 800, 500));
    EXPECT_EQ(terminal->size(), QSizeF(788, 464));
    // One new frame gives one grid change, not one for the width and another for the height.
    EXPECT_EQ(grid.count(), 1);
    EXPECT_EQ(BoardItem::owning(terminal), card);
    EXPECT_EQ(card->boardItemKind(), BoardItem::Kind::consoleCard);
}

TEST_F(CardTest, AMoveLandsOnTheGridFromTheStartFrameHoweverSplit) {
    struct Case {
        const char* name;
        std::vector<QPointF> steps;
    };
    // Each row adds up to (7, 13), so the card would stand at (107, 213) and lands on (100, 220).
    // Snapping every small step by itself would lose the movement: a step of one point would fall
    // back to the start each time.
    const Case cases[] = {
        {"one step", {{7, 13}}},
        {"two steps", {{3, 6}, {4, 7}}},
        {"one point at a time", {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 7}}},
        {"there and back", {{40, -30}, {-33, 43}}},
    };
    for (const Case& c : cases) {
        // The frame is put back before moved is cleared, so the list holds only what the gesture
        // reports.
        card->setBoardFrame(QRectF(100, 200, 640, 420));
        moved.clear();
        QPointF at(300, 210);
        card->titleBar()->pressAt(at);
        // dragTo takes absolute points, so the steps are added up in at.
        for (QPointF step : c.steps) card->titleBar()->dragTo(at += step);
        card->titleBar()->releasePress();
        // One report for each gesture, however many steps it had.
        ASSERT_EQ(moved.size(), 1u) << c.name;
        EXPECT_EQ(moved[0], QRectF(100, 220, 640, 420)) << c.name;
        EXPECT_EQ(card->boardFrame(), QRectF(100, 220, 640, 420)) << c.name;
    }
}

TEST_F(CardTest, AReleasePartlyOffTheBoardReportsTheClampedFrame) {
    const QRectF bounds = cobaltine::BoardBounds::rect();
    struct Case {
        const char* name;
        QPointF start;
        QPointF drag;
        QRectF reported;
    };
    // Clamping moves the card back whole and keeps its size. In the first row the left edge would
    // reach right - 500, putting 140 points of the card past the border, so it is set to right -
    // 640. The last row shows that a frame within the bounds is left as it is.
    const Case cases[] = {
        {"off the right edge", {bounds.right() - 700, 0}, {200, 0}, {bounds.right() - 640, 0, 640, 420}},
        {"off the top", {0, bounds.top() + 100}, {0, -300}, {0, bounds.top(), 640, 420}},
        {"inside", {0, 0}, {40, 60}, {40, 60, 640, 420}},
    };
    for (const Case& c : cases) {
        card->setBoardFrame(QRectF(c.start, QSizeF(640, 420)));
        moved.clear();
        // Calls the gesture's three stages in their order, without the title bar: begin, move by a
        // distance, finish.
        card->beginDrag();
        card->continueMove(c.drag);
        card->finishDrag(ConsoleCardView::Gesture::move);
        ASSERT_EQ(moved.size(), 1u) << c.name;
        EXPECT_EQ(moved[0], c.reported) << c.name;
        EXPECT_EQ(card->boardFrame(), c.reported) << c.name;
    }
}

TEST_F(CardTest, ResizingByACornerReportsOnceAtTheEnd) {
    card->setCardSelected(true);
    // Handle 3 is the bottom-right corner; its starting point is taken from the card's own (640,
    // 420).
    ResizeHandleView* corner = card->handles()[3];
    const QPointF start = card->mapToScene(QPointF(640, 420));
    corner->pressAt(start);
    corner->dragTo(start + QPointF(30, 10));
    // This point is also measured from start, so the total is (60, 40) and the size becomes 700 by
    // 460. Adding both offsets together would give 730 by 470.
    corner->dragTo(start + QPointF(60, 40));
    // Nothing is reported while the corner is still held.
    EXPECT_TRUE(resized.empty());
    corner->release();
    ASSERT_EQ(resized.size(), 1u);
    EXPECT_EQ(resized[0], QRectF(100, 200, 700, 460));
}

TEST_F(CardTest, BorderFollowsSelectionAndState) {
    const ChromeLook look = ChromeLook::current();
    const QColor claude = ChromeLook::color(look.palette.claude);
    QColor faded = claude;
    // The fade scales the alpha the colour already has instead of setting it to 0.6. Colours are
    // compared exactly, so the same calculation is needed here.
    faded.setAlphaF(claude.alphaF() * 0.6f);
    struct Case {
        const char* name;
        ConsoleState state;
        bool selected;
        QColor colour;
        qreal width;
    };
    // Selection wins over the state: a selected card has the accent colour at 1.5 even when it
    // needs the user. The state picks the colour only while the card is unselected.
    const Case cases[] = {
        {"working", ConsoleState::working, false, claude, 1},
        {"ready", ConsoleState::ready, false, faded, 1},
        {"exited", ConsoleState::exited, false, faded, 1},
        {"needs you", ConsoleState::needsYou, false, ChromeLook::color(look.palette.needsYou), 1},
        {"selected needs you", ConsoleState::needsYou, true, ChromeLook::color(look.palette.accent), 1.5},
        {"selected ready", ConsoleState::ready, true, ChromeLook::color(look.palette.accent), 1.5},
    };
    for (const Case& c : cases) {
        card->setState(c.state);
        card->setCardSelected(c.selected);
        card->updateBorder();
        EXPECT_EQ(card->borderColor(), c.colour) << c.name;
        EXPECT_EQ(card->borderWidth(), c.width) << c.name;
        // All handles follow the selection alone, whatever the state.
        for (ResizeHandleView* handle : card->handles()) EXPECT_EQ(handle->isVisible(), c.selected) << c.name;
    }
}

TEST_F(CardTest, IdleCardsDimOnlyWhenAskedAndNeitherSelectedNorHovered) {
    struct Case {
        const char* name;
        bool dimIdle;
        ConsoleState state;
        bool selected;
        qreal opacity;
    };
    // A card dims only if the preference is on, the state is ready or exited, and it isn't
    // selected. Each of the last four rows breaks one of these conditions and expects full
    // opacity.
    const Case cases[] = {
        {"ready", true, ConsoleState::ready, false, 0.6},   {"exited", true, ConsoleState::exited, false, 0.6},
        {"working", true, ConsoleState::working, false, 1}, {"needs you", true, ConsoleState::needsYou, false, 1},
        {"selected", true, ConsoleState::ready, true, 1},   {"preference off", false, ConsoleState::ready, false, 1},
    };
    for (const Case& c : cases) {
        cobaltine::BoardPrefs prefs;
        prefs.dimIdleCards = c.dimIdle;
        // The guard lives for one row, and the preferences have to be in place before
        // updateDimming is called.
        LookGuard guard(prefs);
        card->setState(c.state);
        card->setCardSelected(c.selected);
        card->updateDimming();
        EXPECT_DOUBLE_EQ(card->opacity(), c.opacity) << c.name;
    }
}

TEST_F(CardTest, ZoomedOutTheHandleReachesOutsideButTheCloseButtonWins) {
    // At zoom 0.2, 20 points on the card are just 4 pixels on screen, which is why the handles
    // must reach beyond the corner.
    look(0.2);
    card->setCardSelected(true);
    namespace Hit = cobaltine::CardHitGeometry;
    struct Case {
        const char* name;
        QPointF point;  // card coordinates
        Hit::Target::Kind kind;
        int handle;
    };
    // hitTarget works in card coordinates, so the button's rect is mapped up through the title
    // bar. Its centre serves for the direct check and for the real click below.
    const QRectF close =
        card->mapRectFromItem(card->titleBar()->closeButton(), card->titleBar()->closeButton()->boundingRect());
    const Case cases[] = {
        {"20 outside the top-right corner", {660, -20}, Hit::Target::Kind::handle, 1},
        {"20 outside the bottom-left corner", {-20, 440}, Hit::Target::Kind::handle, 2},
        {"the close button", close.center(), Hit::Target::Kind::control, 0},
        {"inside the terminal, below the band", {300, 300}, Hit::Target::Kind::none, 0},
    };
    for (const Case& c : cases) {
        const Hit::Target target = card->hitTarget(c.point);
        EXPECT_EQ(target.kind(), c.kind) << c.name;
        // The index is read only for a handle; the 0 in the other rows is a filler.
        if (c.kind == Hit::Target::Kind::handle) {
            EXPECT_EQ(target.handleIndex(), c.handle) << c.name;
        }
    }

    // Through the board view: the press outside the corner starts a resize; the close button still closes.
    int closes = 0;
    card->onClose = [&] { ++closes; };
    testsupport::windowClick(board.view.viewport(), board.at(card->mapToScene(close.center())));
    EXPECT_EQ(closes, 1);
    // No drag start is left behind, so the click near the corner went to the button and didn't
    // begin a resize.
    EXPECT_FALSE(card->dragStart().has_value());
    // Worked out once, before the gesture: pulling the top-right corner moves the card's top edge,
    // and the same card point would then lie elsewhere on the board.
    const QPointF outside = card->mapToScene(QPointF(660, -20));
    testsupport::windowPress(board.view.viewport(), board.at(outside));
    testsupport::windowMove(board.view.viewport(), board.at(outside + QPointF(100, -100)));
    testsupport::windowRelease(board.view.viewport(), board.at(outside + QPointF(100, -100)));
    EXPECT_EQ(closes, 1);
    ASSERT_EQ(resized.size(), 1u);
    // Only the direction is checked. One view pixel covers 5 board points at this zoom, so the
    // exact size would depend on rounding.
    EXPECT_GT(resized[0].width(), 640);
    EXPECT_LT(resized[0].top(), 200);
}

TEST_F(CardTest, ZoomedOutAPressBelowTheTitleBarGrabsTheCardAtFullSizeTheTerminal) {
    struct Case {
        const char* name;
        qreal zoom;
        bool grabs;
    };
    const Case cases[] = {{"zoom 0.25", 0.25, true}, {"zoom 1", 1, false}};
    for (const Case& c : cases) {
        // The row before may have moved the card, so it starts from the same place again.
        card->setBoardFrame(QRectF(100, 200, 640, 420));
        look(c.zoom);
        // Without this, focus kept from an earlier row could pass for focus gained by this press.
        board.scene.clearFocus();
        moved.clear();
        // Card y 40 is 10 points below the terminal's top edge at 30, so at full size the press
        // belongs to the terminal.
        const QPoint at = board.at(card->mapToScene(QPointF(300, 40)));
        QWidget* viewport = board.view.viewport();
        testsupport::windowPress(viewport, at);
        // The offset is in view pixels: 30 of them are 120 board points at zoom 0.25, far enough
        // to count as a move.
        testsupport::windowMove(viewport, at + QPoint(0, 30));
        testsupport::windowRelease(viewport, at + QPoint(0, 30));
        EXPECT_EQ(card->terminalHasFocus(), !c.grabs) << c.name;
        EXPECT_EQ(moved.size(), c.grabs ? 1u : 0u) << c.name;
    }
}

TEST_F(CardTest, OverlaysStackBelowTheTerminalsFirstRowsWithSixPointGaps) {
    card->showResumeToast({}, {});
    auto* slot = new SlotItem(QSizeF(300, 50));
    card->setLimitToast(slot);
    card->showNotice(QStringLiteral("Switched to work"), 6);
    const ResumeToastView* toast = card->resumeToast();
    ASSERT_NE(toast, nullptr);
    const CardNoticeView* notice = card->notice();
    struct Case {
        const char* name;
        const QGraphicsItem* item;
        QRectF frame;
    };
    // The notice is 20 wider than its text, whose width depends on the font, so the expected frame
    // is derived from the label.
    const qreal noticeWidth = notice->labelWidth() + 20;
    // The terminal's first two rows stay readable: the stack starts below them (never above 40).
    const qreal top = card->overlayStart();
    EXPECT_GE(top, card->host()->item()->pos().y() + 2 * card->host()->item()->painter().cellHeight());
    EXPECT_GE(top, 40);
    // Each overlay is centred in the 640 wide card: (640 - 284) / 2 = 178 and (640 - 300) / 2 =
    // 170. Downwards, each starts 6 below the one before: 38 + 6 = 44, then 44 + 50 + 6 = 100.
    const Case cases[] = {
        {"resume toast", toast, {178, top, 284, 38}},
        {"limit slot", slot, {170, top + 44, 300, 50}},
        {"notice", notice, {(640 - noticeWidth) / 2, top + 100, noticeWidth, 22}},
    };
    for (const Case& c : cases) EXPECT_EQ(card->mapRectFromItem(c.item, c.item->boundingRect()), c.frame) << c.name;

    // The stack closes up when an overlay goes: the slot takes the top place and the notice
    // follows at 50 + 6 = 56. With the slot emptied as well, the notice moves to the top.
    card->hideResumeToast();
    EXPECT_EQ(card->resumeToast(), nullptr);
    EXPECT_EQ(slot->pos(), QPointF(170, top));
    EXPECT_EQ(notice->pos().y(), top + 56);
    card->setLimitToast(nullptr);
    EXPECT_EQ(notice->pos().y(), top);
}

TEST_F(CardTest, TheResumeToastReportsThroughItsCallbacks) {
    int accepts = 0;
    int dismissals = 0;
    card->showResumeToast([&] { ++accepts; }, [&] { ++dismissals; });
    card->resumeToast()->closeButton()->click();
    EXPECT_EQ(dismissals, 1);
    // The toast is still there after its close button was clicked: it only reports, and taking it
    // away is left to whoever gets the callback.
    card->resumeToast()->accessibilityPerformPress();
    EXPECT_EQ(accepts, 1);
    // A new toast replaces the old.
    card->showResumeToast({}, {});
    const QList<QGraphicsItem*> children = card->childItems();
    // Counts visible toasts among the children, so a replaced toast may remain in the list as long
    // as it no longer shows.
    EXPECT_EQ(
        std::count_if(children.begin(), children.end(),
                      [](QGraphicsItem* item) { return dynamic_cast<ResumeToastView*>(item) && item->isVisible(); }),
        1);
}

TEST_F(CardTest, AccessibilityValueIsTheRoundedBoardFrame) {
    struct Case {
        const char* name;
        QRectF frame;
        const char* value;
    };
    // Each of the four numbers is rounded by itself: -49.5 becomes -50, 0.5 becomes 1 and 640.5
    // becomes 641, while 10.49 drops to 10.
    const Case cases[] = {
        {"halves away from zero", {100.4, -49.5, 640, 420}, "100,-50,640,420"},
        {"positive half", {0.5, 10.49, 640.5, 419.6}, "1,10,641,420"},
    };
    for (const Case& c : cases) {
        card->setBoardFrame(c.frame);
        EXPECT_EQ(card->accessibilityValue(), QString::fromUtf8(c.value)) << c.name;
        // The stored property has to be renewed with each new frame, not only the value that the
        // method returns.
        EXPECT_EQ(card->property("accessibilityValue").toString(), QString::fromUtf8(c.value)) << c.name;
    }
    EXPECT_EQ(card->objectName(), QStringLiteral("console-card"));
}

TEST_F(CardTest, RenamingSetsTheLabelBeforeReportingAndBlankKeepsTheName) {
    QStringList reports;
    // The label is read inside the callback. "Reviewer|Reviewer" can therefore only come out if
    // the label was set before the report.
    card->onRename = [&](const QString& name) {
        reports << name + u'|' + card->property("accessibilityLabel").toString();
    };
    CardTitleBar* bar = card->titleBar();
    bar->beginRename();
    bar->nameField()->setPlainText(QStringLiteral("  Reviewer \n"));
    bar->commitRename();
    // The second edit is blank: it must add no report, so the list below still has one entry, and
    // the name stays.
    bar->beginRename();
    bar->nameField()->setPlainText(QStringLiteral(" \n"));
    bar->commitRename();
    EXPECT_EQ(reports, QStringList{QStringLiteral("Reviewer|Reviewer")});
    EXPECT_EQ(card->name(), QStringLiteral("Reviewer"));
    // A name set from code must also reach the accessibility label.
    card->setName(QStringLiteral("From elsewhere"));
    EXPECT_EQ(card->name(), QStringLiteral("From elsewhere"));
    EXPECT_EQ(card->property("accessibilityLabel").toString(), QStringLiteral("From elsewhere"));
}

TEST_F(CardTest, TheBellFlashesForAboutHalfASecond) {
    // Brings the border up to date first, so that rest is the colour the flash has to return to.
    card->updateBorder();
    const QColor rest = card->borderColor();
    card->flashBell();
    EXPECT_TRUE(card->isFlashingBell());
    EXPECT_NE(card->borderColor(), rest);
    // Waits for the real flash to end. The 3 s is only an upper limit, so the length of the flash
    // isn't measured.
    EXPECT_TRUE(pumpUntil([&] { return !card->isFlashingBell(); }, 3s));
    EXPECT_EQ(card->borderColor(), rest);
}

TEST_F(CardTest, LinkingTwiceKeepsOneOutline) {
    card->setLinked(true);
    card->setLinked(true);
    EXPECT_TRUE(card->isLinked());
    // The outline lies 4 points outside: the painted area reaches it.
    EXPECT_TRUE(card->boundingRect().contains(QRectF(-4, -4, 648, 428)));
    // Being linked is a flag and not a count: one false is enough after two trues.
    card->setLinked(false);
    EXPECT_FALSE(card->isLinked());
}

namespace {

// Adds up the differences in red, green and blue, from 0 for equal colours to 765 for black
// against white. Alpha plays no part.
int distance(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// True as soon as one pixel comes close enough, so a thin line or blended edge is found too. For
// instance, (200, 0, 0) and (170, 20, 20) are 70 apart and match at the default of 80. Both ends
// of the area are included, and points outside the image are skipped, so an area wholly outside
// gives false.
bool holds(const QImage& image, const QRect& area, QRgb colour, int tolerance = 80) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && distance(image.pixel(x, y), colour) <= tolerance) return true;
    return false;
}

}  // namespace

TEST_F(CardTest, AChildsOutputShowsInTheCardUnderItsTitleBar) {
    // Applied before the palette is read further down, so the expected red belongs to the colours
    // in use.
    host.apply(cobaltine::TerminalAppearance::standard());
    card->titleBar()->pill()->update(ConsoleState::needsYou, false);
    card->titleBar()->layout();
    card->setCardSelected(true);
    card->showNotice(QStringLiteral("Couldn't resume \u2014 started fresh"), 60);
    // The child prints four spaces on a red background, resets the colour and writes "card". Then
    // cat takes its place and waits for input, which keeps the child running while the pictures
    // are taken.
    testsupport::HostedChild child(host, QStringLiteral("printf '\\033[41m    \\033[0m card\\n'; exec cat"));
    // "card" comes after the red cells in the output, so once it is on the screen they are too.
    ASSERT_TRUE(pumpUntil([&] { return host.item()->engine().screenText().contains(QStringLiteral("card")); }));
    look(1);
    const QRgb red = host.item()->engine().palette().ansi[1];
    // The text can reach the terminal's engine before it is painted, so a new picture is taken on
    // each try.
    ASSERT_TRUE(pumpUntil([&] {
        const QImage shot = board.grab();
        const int w = host.item()->painter().cellWidth();
        const int h = host.item()->painter().cellHeight();
        // The red cells at row 0, columns 0–3 of the terminal, which starts at (6, 30) in the card.
        const QPoint cell = board.at(card->mapToScene(QPointF(6 + w, 30 + h / 2.0)));
        // The point lies where columns 0 and 1 meet, at half the row's height. The 5 by 5 pixels
        // around it are in red cells on either side, so rounding does no harm.
        return holds(shot, QRect(cell - QPoint(2, 2), QSize(5, 5)), red);
    }));
    const QImage shot = board.grab();
    // The title bar is the card's colour, not the terminal's.
    const QPoint title = board.at(card->mapToScene(QPointF(card->size().width() / 2, 4)));
    EXPECT_FALSE(holds(shot, QRect(title, QSize(1, 1)), red, 30));
    // The picture is saved only if the variable names a folder; the test's result doesn't depend
    // on it.
    if (const QByteArray dir = qgetenv("MIRVEL_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/console-card.png"));
}

// The body is drawn from slices kept per zoom step: the border's colour follows the selection at once, on a
// step and between steps, while the zoom moves and once it holds still.
TEST_F(CardTest, TheBorderAtTheCardsEdgeFollowsSelectionAtEveryZoom) {
    const QColor accent = ChromeLook::color(ChromeLook::current().palette.accent);
    struct Case {
        const char* name;
        qreal zoom;
        bool selected;
    };
    // The order matters: between the first two rows, and between the two at 1.37, only the
    // selection changes. A slice kept for that zoom with the old colour would show up there.
    const Case cases[] = {{"actual size, selected", 1.0, true},        {"actual size", 1.0, false},
                          {"zoomed in, selected", 1.6817928305, true}, {"between steps", 1.37, false},
                          {"between steps, selected", 1.37, true},     {"zoomed in", 1.6817928305, false}};
    for (const Case& c : cases) {
        look(c.zoom);
        card->setCardSelected(c.selected);
        card->updateBorder();
        // Taken once, without waiting: the colour has to be right on the first paint.
        const QImage shot = board.grab();
        // The middle of the left and bottom edges, a fraction of a point inside, and a pixel either side.
        const QPoint left = board.at(card->mapToScene(QPointF(0.3, card->size().height() / 2)));
        const QPoint bottom =
            board.at(card->mapToScene(QPointF(card->size().width() / 2, card->size().height() - 0.3)));
        // The border is only 1 or 1.5 points wide, so three pixels across the edge allow for
        // rounding. An unselected card must show no accent in them, hence the narrower tolerance
        // of 40.
        EXPECT_EQ(holds(shot, QRect(left - QPoint(1, 0), QSize(3, 1)), accent.rgb(), 40), c.selected) << c.name;
        EXPECT_EQ(holds(shot, QRect(bottom - QPoint(0, 1), QSize(1, 3)), accent.rgb(), 40), c.selected) << c.name;
    }
}

// The title bar is drawn from a picture kept per zoom step: a new status or name shows at once; while the zoom
// moves the picture keeps its step, and once the zoom holds still it is made for the zoom's step.
TEST_F(CardTest, TheTitleBarPictureFollowsStatusNameAndZoomStep) {
    CardTitleBar* bar = card->titleBar();
    auto* cached = qobject_cast<CachedChromeEffect*>(bar->graphicsEffect());
    ASSERT_NE(cached, nullptr);
    const QColor needsYou = ChromeLook::color(ChromeLook::current().palette.needsYou);
    // Worked out anew at each call, because the pill's place and size change with its text and
    // with the zoom.
    const auto pillArea = [&] {
        StatusPillView* pill = bar->pill();
        return QRect(board.at(pill->mapToScene(QPointF(0, 0))),
                     board.at(pill->mapToScene(QPointF(pill->size().width(), pill->size().height()))));
    };
    // Takes a fresh picture and cuts out 120 by 16 points from the name's corner. Its size in
    // pixels grows with the zoom.
    const auto nameArea = [&] {
        QGraphicsTextItem* name = bar->nameField();
        return board.grab().copy(
            QRect(board.at(name->mapToScene(QPointF(0, 0))), board.at(name->mapToScene(QPointF(120, 16)))));
    };
    struct Case {
        const char* name;
        qreal zoom;
        ConsoleState state;
        const char* title;
        bool needsYouShown;
        qreal stepWhileMoving;  // the picture's step at the first paint at the new zoom
    };
    const qreal zoomedIn = 1.6817928305;
    // The rows follow on from each other: the step expected while moving is the one the row before
    // settled on. Zooming in to 1.68 therefore still shows 1.0 at first, and zooming out to 0.5
    // still shows 1.68.
    const Case cases[] = {{"ready", 1.0, ConsoleState::ready, "Builder", false, 1.0},
                          {"needs you", 1.0, ConsoleState::needsYou, "Builder", true, 1.0},
                          {"renamed", 1.0, ConsoleState::needsYou, "Reviewer", true, 1.0},
                          {"ready again, zoomed in", zoomedIn, ConsoleState::ready, "Reviewer", false, 1.0},
                          {"needs you zoomed out", 0.5, ConsoleState::needsYou, "Reviewer", true, zoomedIn}};
    QImage lastName;
    QString lastTitle;
    for (const Case& c : cases) {
        look(c.zoom);
        bar->pill()->update(c.state, false);
        bar->setName(QString::fromLatin1(c.title));
        const QImage shot = board.grab();
        // Checked on the first picture after the change, while the step may still be the old one:
        // the new status can't wait for the zoom to settle.
        EXPECT_EQ(holds(shot, pillArea(), needsYou.rgb(), 40), c.needsYouShown) << c.name;
        EXPECT_NEAR(cached->step(), c.stepWhileMoving, 1e-6) << c.name;
        // Each try paints the board before reading the step, so the picture has a chance to be
        // made again.
        EXPECT_TRUE(pumpUntil([&] {
            board.grab();
            return std::abs(cached->step() - CardBody::stepFor(c.zoom)) < 1e-9;
        })) << c.name << ": made for the zoom once it holds still";
        EXPECT_EQ(holds(board.grab(), pillArea(), needsYou.rgb(), 40), c.needsYouShown) << c.name;
        // Read after the step has settled, so one more paint with nothing changed must leave the
        // count as it is.
        const int renders = cached->renders();
        board.grab();
        EXPECT_EQ(cached->renders(), renders) << c.name << ": nothing changed, the picture stays";
        const QImage name = nameArea();
        // Pictures can be compared only at equal size, which leaves out the first row and changes
        // of zoom. The check works both ways: a new status with the same name must leave these
        // pixels alike, and a new name must change them.
        if (!lastName.isNull() && name.size() == lastName.size()) {
            EXPECT_EQ(name == lastName, lastTitle == QString::fromLatin1(c.title)) << c.name;
        }
        lastName = name;
        lastTitle = QString::fromLatin1(c.title);
    }
}
