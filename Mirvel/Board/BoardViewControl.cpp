/*
 * Passes the application model's calls on to the scroll view for the camera and to the board
 * controller for cards and selection. Both are held as guarded pointers, so once one is gone its
 * calls do nothing or give a neutral answer. Callbacks run the other way: those for the camera and
 * gestures are stored in the view, the one for typing here, and the click intercept in the
 * controller behind a wrapper that converts the card.
 */
#include "Mirvel/Board/BoardViewControl.h"

#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardItem.h"
#include "Mirvel/Board/BoardScrollView.h"

#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QUndoStack>

namespace mirvel {

namespace {

// The console card of Cards/ is both the model's handle and the board's card.
BoardCard* boardCard(ConsoleCardHandle* card) { return dynamic_cast<BoardCard*>(card); }

}  // namespace

BoardViewControl::BoardViewControl(BoardScrollView* view) : QObject(view), m_view(view) {}

// The initializers read the scroll view from `controller`, so it must not be null. The view is
// taken once here and not looked up again.
BoardViewControl::BoardViewControl(BoardController* controller)
    : QObject(controller->scrollView()), m_view(controller->scrollView()), m_controller(controller) {
    // The controller keeps this handler and may outlive the control, which dies with the view; the
    // guarded pointer turns a late call into nothing.
    QPointer<BoardViewControl> self(this);
    controller->onUserTyped = [self](BoardCard* card) {
        if (self) self->reportUserTyped(dynamic_cast<ConsoleCardHandle*>(card));
    };
}

BoardController* BoardViewControl::controller() const { return m_controller.data(); }

// Without a view the zoom reads 1.0, not 0, so a caller that divides by it stays finite.
double BoardViewControl::magnification() const { return m_view ? m_view->magnification() : 1.0; }

QPointF BoardViewControl::centerPoint() const { return m_view ? m_view->centerPoint() : QPointF(); }

// Replaces the view's current callback; without a view the new one is dropped, not kept for later.
void BoardViewControl::setOnCameraChange(std::function<void()> callback) {
    if (m_view) m_view->onCameraChange = std::move(callback);
}

void BoardViewControl::setOnUserGesture(std::function<void(cobaltine::BoardGesture)> callback) {
    if (m_view) m_view->onUserGesture = std::move(callback);
}

// Kept here and not in the controller, so that `reportUserTyped` also works on a control that has
// only a view.
void BoardViewControl::setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) {
    m_onUserTyped = std::move(callback);
}

void BoardViewControl::reportUserTyped(ConsoleCardHandle* card) {
    if (m_onUserTyped && card) m_onUserTyped(card);
}

QRectF BoardViewControl::visibleRect() const { return m_view ? m_view->visibleRect() : QRectF(); }

void BoardViewControl::addCard(ConsoleCardHandle* card, bool shown) {
    // A handle that is no `BoardCard` is passed on as null, unlike in `showCards`, which leaves it
    // out.
    if (m_controller) m_controller->appendCard(boardCard(card), shown);
}

void BoardViewControl::removeCard(ConsoleCardHandle* card) {
    if (m_controller) m_controller->removeCard(boardCard(card));
}

void BoardViewControl::showCards(const QList<ConsoleCardHandle*>& shown) {
    if (!m_controller) return;
    // Order is kept, and an empty list still reaches the controller.
    QList<BoardCard*> cards;
    for (ConsoleCardHandle* card : shown)
        if (BoardCard* board = boardCard(card)) cards.append(board);
    m_controller->showCards(cards);
}

void BoardViewControl::selectCard(ConsoleCardHandle* card) {
    if (m_controller) m_controller->select(boardCard(card));
}

void BoardViewControl::focusCard(ConsoleCardHandle* card) {
    if (m_controller) m_controller->focusTerminal(boardCard(card));
}

void BoardViewControl::refreshFocusIcons() {
    if (m_controller) m_controller->refreshFocusIcons();
}

void BoardViewControl::reveal(const QRectF& frame) {
    if (m_view) m_view->reveal(frame);
}

void BoardViewControl::addTeamFrame(TeamFrameHandle* frame) {
    BoardItem* item = dynamic_cast<BoardItem*>(frame);
    if (!m_view || !item || !item->boardObject()) return;
    QGraphicsObject* object = item->boardObject();
    // Set on each call, so a frame already on the board is put back in its layer too.
    object->setZValue(boardFrameLayer);
    // Qt warns when an item is added twice to one scene. An item from another scene is moved here,
    // and the scene takes ownership.
    if (object->scene() != m_view->canvas()) m_view->canvas()->addItem(object);
}

// ---- Layout commands

void BoardViewControl::setZoom(double magnification) {
    if (m_view) m_view->setZoom(magnification);
}

void BoardViewControl::center(const QPointF& point) {
    if (m_view) m_view->center(point);
}

ConsoleCardHandle* BoardViewControl::selectedCard() const {
    return m_controller ? dynamic_cast<ConsoleCardHandle*>(m_controller->selectedCard()) : nullptr;
}

// The card whose terminal or title field has the keyboard.
ConsoleCardHandle* BoardViewControl::focusedCard() const {
    const QWidget* view = m_view.data();
    // An inactive scene still names the item that would regain focus, so the view's own focus is
    // checked first.
    if (!view || !view->hasFocus()) return nullptr;
    return dynamic_cast<ConsoleCardHandle*>(BoardItem::owning(m_view->canvas()->focusItem()));
}

QUndoStack* BoardViewControl::undoStack() const {
    if (!m_view) return nullptr;
    QWidget* window = m_view->window();
    // `window()` returns the widget itself when it has no parent window, which here means there is
    // no stack to find.
    if (!window || window == m_view) return nullptr;
    return window->findChild<QUndoStack*>(QString(), Qt::FindDirectChildrenOnly);
}

void BoardViewControl::setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) {
    if (!m_controller) return;
    // Wrapping an empty callback would give a non-empty function that throws when called, so
    // clearing is handled apart.
    if (!callback) {
        m_controller->onCardClickIntercept = nullptr;
        return;
    }
    // The wrapper owns the callback and does not use this control. A card that is no console card
    // is not intercepted.
    m_controller->onCardClickIntercept = [callback = std::move(callback)](BoardCard* card) {
        auto* handle = dynamic_cast<ConsoleCardHandle*>(card);
        return handle && callback(handle);
    };
}

}  // namespace mirvel
