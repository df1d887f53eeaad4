// The board controller's wheel and pinch routing, its card list and hit test, through the real event filter.
#include "BoardControllerFixture.h"

#include <QScrollBar>

using cobaltine::BoardGesture;
using mirvel::BoardItem;
using testsupport::BoardTestCard;
using testsupport::BoardTestItem;

namespace boardtest {
namespace {

using BoardControllerWheel = BoardControllerTest;

// A gesture's target is settled when it begins and holds until it ends, wherever the pointer goes
// meanwhile. The first gesture here begins on the focused terminal, the second on empty board, and
// each then crosses into the other's area.
TEST_F(BoardControllerWheel, AGestureOverAFocusedTerminalStaysWithItAndTheNextOverEmptyBoardPans) {
    ASSERT_TRUE(fillScrollback(a));
    ASSERT_TRUE(focusByClick(a));
    const QPointF centre = view->centerPoint();
    // Both cards end at y = 0, so this point lies below them, and it is still inside the 1200 ×
    // 800 viewport.
    const QPointF empty(0, 250);

    wheel(body(a), {0, 40}, {0, 120}, Qt::ScrollBegin);
    const int first = scrolled(a);
    EXPECT_GT(first, 0);
    // The pointer leaves the card: the gesture and its momentum still scroll the terminal.
    wheel(empty, {0, 40}, {0, 120}, Qt::ScrollUpdate);
    const int second = scrolled(a);
    EXPECT_GT(second, first);
    wheel(empty, {0, 40}, {0, 120}, Qt::ScrollMomentum);
    EXPECT_GT(scrolled(a), second);
    wheel(empty, {}, {}, Qt::ScrollEnd);
    // Everything went to the terminal, so the board has neither moved nor reported a gesture.
    EXPECT_TRUE(near(view->centerPoint(), centre));
    EXPECT_TRUE(gestures.isEmpty());

    // A new gesture over empty board pans it.
    const int kept = scrolled(a);
    wheel(empty, {}, {}, Qt::ScrollBegin);
    EXPECT_TRUE(gestures.isEmpty()) << "a gesture's start that moves nothing is no pan";
    wheel(empty, {0, 40}, {0, 120}, Qt::ScrollUpdate);
    // At zoom 1 the 40 pixels move the centre by 40 board points. The pixel delta counts here, not
    // the angle of 120. The next update brings the total to 80.
    EXPECT_TRUE(near(view->centerPoint(), centre - QPointF(0, 40)));
    EXPECT_EQ(gestures, QList<BoardGesture>{BoardGesture::pan});
    // Even when it passes over the focused card.
    wheel(body(a), {0, 40}, {0, 120}, Qt::ScrollUpdate);
    EXPECT_EQ(scrolled(a), kept);
    EXPECT_TRUE(near(view->centerPoint(), centre - QPointF(0, 80)));
}

TEST_F(BoardControllerWheel, AWheelOverAnUnfocusedCardPansTheBoardAndReportsPan) {
    // Gives `b` history to scroll, so that a wheel event wrongly delivered to it would show as an
    // offset other than 0.
    ASSERT_TRUE(fillScrollback(b));
    ASSERT_TRUE(focusByClick(a));
    const QPointF centre = view->centerPoint();
    // A wheel notch scrolls lines, as the view's own scrolling would.
    const qreal line = view->verticalScrollBar()->singleStep() * QApplication::wheelScrollLines();
    // No pixel delta and an angle of 120, which is one notch of an ordinary mouse wheel.
    wheel(body(b), {}, {0, 120}, Qt::NoScrollPhase);
    EXPECT_TRUE(near(view->centerPoint(), centre - QPointF(0, line))) << str(view->centerPoint());
    EXPECT_EQ(gestures, QList<BoardGesture>{BoardGesture::pan});
    EXPECT_EQ(scrolled(b), 0);
    // Touchpad pixels pan by pixels, either way.
    wheel(body(b), {-30, 0}, {-90, 0}, Qt::NoScrollPhase);
    // The x delta of -30 moves the centre 30 points to the right, while the earlier notch stays in
    // y. The angle of -90 plays no part.
    EXPECT_TRUE(near(view->centerPoint(), centre - QPointF(-30, line))) << str(view->centerPoint());
    EXPECT_EQ(gestures.size(), 2);
}

// Ctrl turns the wheel into a zoom even over the focused terminal, which would otherwise scroll.
// The factor is exponential: 20 pixels give exp(0.2), about 1.22, and one notch down gives
// exp(-0.1). Steps multiply, so the test ends at exp(0.1), about 1.11.
TEST_F(BoardControllerWheel, CtrlWheelOverACardZoomsAboutThePointerAndItsMomentumIsSwallowed) {
    ASSERT_TRUE(fillScrollback(a));
    ASSERT_TRUE(focusByClick(a));
    // The pointer is kept in viewport coordinates because it stays put while the board scales
    // beneath it. `under` is the board point that has to remain below it.
    const QPointF pointer = at(QPointF(-300, -150));
    const QPointF under = boardPointAt(pointer);

    testsupport::windowWheel(viewport(), pointer, {0, 20}, {0, 60}, Qt::ScrollBegin, Qt::ControlModifier);
    EXPECT_NEAR(view->magnification(), std::exp(0.2), 1e-9);
    // The tolerance is one viewport pixel expressed in board points, about 0.82 at this zoom.
    EXPECT_TRUE(near(boardPointAt(pointer), under, 1.0 / view->magnification() + 1e-6)) << str(boardPointAt(pointer));
    EXPECT_EQ(gestures, QList<BoardGesture>{BoardGesture::zoom});
    EXPECT_EQ(scrolled(a), 0);

    // Momentum comes after the fingers left, often without Ctrl: it does nothing and reaches nothing.
    const QPointF centre = view->centerPoint();
    // These arrive over the focused terminal without Ctrl. Routed afresh they would scroll it, so
    // the offset of 0 checked below shows that they still belong to the zoom gesture.
    for (int i = 0; i < 3; ++i) testsupport::windowWheel(viewport(), pointer, {0, 20}, {0, 120}, Qt::ScrollMomentum);
    EXPECT_NEAR(view->magnification(), std::exp(0.2), 1e-9);
    EXPECT_TRUE(near(view->centerPoint(), centre));
    EXPECT_EQ(scrolled(a), 0);
    EXPECT_EQ(gestures.size(), 1);

    // A wheel notch zooms by its own step.
    wheel(QPointF(0, 250), {}, {0, -120}, Qt::NoScrollPhase, Qt::ControlModifier);
    EXPECT_NEAR(view->magnification(), std::exp(0.2) * std::exp(-0.1), 1e-9);
}

TEST_F(BoardControllerWheel, AWheelOverAWidgetOutsideTheBoardPassesToIt) {
    const QPointF centre = view->centerPoint();
    // The bar covers the top 40 points of the view, so this point is inside both widgets. The one
    // on top must get the event.
    const QPointF overBar(600, 20);
    struct Case {
        const char* name;
        Qt::ScrollPhase phase;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"plain wheel", Qt::NoScrollPhase, {}},
        {"touchpad gesture", Qt::ScrollBegin, {}},
        {"ctrl wheel", Qt::NoScrollPhase, Qt::ControlModifier},
    };
    int wheels = 0;
    for (const Case& c : cases) {
        testsupport::windowWheel(viewport(), overBar, {0, 40}, {0, 120}, c.phase, c.modifiers);
        // The expected count grows by one per case, which catches an event that is lost as well as
        // one delivered twice.
        EXPECT_EQ(topBar->wheels, ++wheels) << c.name;
        EXPECT_TRUE(near(view->centerPoint(), centre)) << c.name;
        EXPECT_EQ(view->magnification(), 1) << c.name;
    }
    EXPECT_TRUE(gestures.isEmpty());
}

// The gesture's target disappears halfway. The next update carries no new beginning, so the
// controller has to drop the old target and choose by what now lies under the pointer, which is
// empty board.
TEST_F(BoardControllerWheel, ClosingTheCardAGestureIsRoutedToMakesTheNextEventChooseAnew) {
    ASSERT_TRUE(fillScrollback(a));
    ASSERT_TRUE(focusByClick(a));
    const QPointF centre = view->centerPoint();
    // Taken before the card is deleted, because `body` reads the card's frame.
    const QPointF where = body(a);
    wheel(where, {0, 40}, {0, 120}, Qt::ScrollBegin);
    ASSERT_GT(scrolled(a), 0);

    // The card has to leave the controller before it is deleted, since removing it does not free
    // it.
    board->removeCard(a);
    delete a;
    a = nullptr;
    wheel(where, {0, 40}, {0, 120}, Qt::ScrollUpdate);
    EXPECT_TRUE(near(view->centerPoint(), centre - QPointF(0, 40)));
    EXPECT_EQ(gestures, QList<BoardGesture>{BoardGesture::pan});
    EXPECT_EQ(board->cards(), QList<mirvel::BoardCard*>{b});
}

TEST_F(BoardControllerWheel, APinchZoomsAboutThePointerAndReportsZoom) {
    const QPointF pointer = at(QPointF(300, 100));
    const QPointF under = boardPointAt(pointer);
    testsupport::windowPinch(viewport(), pointer, 0.5);
    // The pinch value is added to 1 to give the factor, so 0.5 takes the zoom from 1 to 1.5. If
    // the second pinch, over the bar, reached the board, the zoom would become 2.25.
    EXPECT_NEAR(view->magnification(), 1.5, 1e-9);
    EXPECT_TRUE(near(boardPointAt(pointer), under, 1.0 / view->magnification() + 1e-6));
    EXPECT_EQ(gestures, QList<BoardGesture>{BoardGesture::zoom});

    // Over the top bar it passes.
    testsupport::windowPinch(viewport(), QPointF(600, 20), 0.5);
    EXPECT_NEAR(view->magnification(), 1.5, 1e-9);
    EXPECT_EQ(gestures.size(), 1);
}

TEST_F(BoardControllerWheel, CardAtFindsTheTopmostCardLookingThroughTeamFrames) {
    // `cardAt` takes window coordinates, so each board point is mapped to the viewport and then to
    // the window.
    const auto windowAt = [&](const QPointF& boardPoint) {
        return testsupport::windowPoint(viewport(), at(boardPoint));
    };
    // Encloses both cards, so the cards below are found although a team frame covers the same
    // points.
    auto* frame = new BoardTestItem(BoardItem::Kind::teamFrame, QRectF(-600, -400, 1200, 800));
    frame->setZValue(mirvel::boardFrameLayer);
    view->canvas()->addItem(frame);
    // Spans x from -150 to 250 and y from -250 to -150, overlapping the right edge of `a` and the
    // left edge of `b`. At (-120, -200) it hides `a` and the answer is null, as it is no BoardCard
    // itself. At (-120, -100) the pointer is below it and `a` is found.
    auto* orchestrator = new BoardTestItem(BoardItem::Kind::orchestratorCard, QRectF(-150, -250, 400, 100));
    view->canvas()->addItem(orchestrator);
    struct Case {
        const char* name;
        QPointF point;
        mirvel::BoardCard* expected;
    };
    const Case cases[] = {
        {"a card's body", body(a), a},
        {"a card's title band", QPointF(300, -290), b},
        {"empty board inside a team frame", QPointF(0, 250), nullptr},
        {"empty board outside every frame", QPointF(900, 900), nullptr},
        {"an orchestrator card over a card", QPointF(-120, -200), nullptr},
        {"the part of the card it leaves free", QPointF(-120, -100), a},
    };
    for (const Case& c : cases) EXPECT_EQ(board->cardAt(windowAt(c.point)), c.expected) << c.name;
}

// `showCards` decides only which cards are on the canvas. The list keeps all of them in their
// order until `removeCard` is called.
TEST_F(BoardControllerWheel, ShowingAnotherWorkspaceTakesCardsOffTheCanvasAndKeepsTheList) {
    board->select(a);
    board->showCards({b});
    EXPECT_EQ(a->scene(), nullptr);
    EXPECT_EQ(b->scene(), view->canvas());
    EXPECT_EQ(board->cards(), (QList<mirvel::BoardCard*>{a, b}));
    // The hit test follows the canvas and not the list: where `a` used to be there is nothing now.
    EXPECT_EQ(board->cardAt(testsupport::windowPoint(viewport(), at(body(a)))), nullptr);

    board->showCards({a, b});
    EXPECT_EQ(a->scene(), view->canvas());
    EXPECT_EQ(board->cards(), (QList<mirvel::BoardCard*>{a, b}));

    // A removed card leaves list, selection and canvas; its owner deletes it.
    board->removeCard(a);
    EXPECT_EQ(a->scene(), nullptr);
    EXPECT_EQ(board->selectedCard(), nullptr);
    EXPECT_EQ(board->cards(), QList<mirvel::BoardCard*>{b});
    delete a;
    a = nullptr;
}

}  // namespace
}  // namespace boardtest
