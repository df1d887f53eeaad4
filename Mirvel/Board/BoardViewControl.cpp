#include "Mirvel/Board/BoardViewControl.h"

#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardItem.h"
#include "Mirvel/Board/BoardScrollView.h"

#include <QGraphicsScene>
#include <QUndoStack>

namespace mirvel {

BoardViewControl::BoardViewControl(BoardScrollView* view) : QObject(view), m_view(view) {}

double BoardViewControl::magnification() const { return m_view ? m_view->magnification() : 1.0; }

QPointF BoardViewControl::centerPoint() const { return m_view ? m_view->centerPoint() : QPointF(); }

void BoardViewControl::setOnCameraChange(std::function<void()> callback) {
    if (m_view) m_view->onCameraChange = std::move(callback);
}

void BoardViewControl::setOnUserGesture(std::function<void(cobaltine::BoardGesture)> callback) {
    if (m_view) m_view->onUserGesture = std::move(callback);
}

void BoardViewControl::setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) {
    m_onUserTyped = std::move(callback);
}

void BoardViewControl::reportUserTyped(ConsoleCardHandle* card) {
    if (m_onUserTyped) m_onUserTyped(card);
}

// ---- Layout commands

void BoardViewControl::setController(BoardController* controller) { m_controller = controller; }

void BoardViewControl::setZoom(double magnification) {
    if (m_view) m_view->setZoom(magnification);
}

void BoardViewControl::center(const QPointF& point) {
    if (m_view) m_view->center(point);
}

QRectF BoardViewControl::visibleRect() const { return m_view ? m_view->visibleRect() : QRectF(); }

ConsoleCardHandle* BoardViewControl::selectedCard() const {
    return m_controller ? dynamic_cast<ConsoleCardHandle*>(m_controller->selectedCard()) : nullptr;
}

// The card whose terminal or title field has the keyboard.
ConsoleCardHandle* BoardViewControl::focusedCard() const {
    const QWidget* view = m_view.data();
    if (!view || !view->hasFocus()) return nullptr;
    return dynamic_cast<ConsoleCardHandle*>(BoardItem::owning(m_view->canvas()->focusItem()));
}

QUndoStack* BoardViewControl::undoStack() const {
    if (!m_view) return nullptr;
    QWidget* window = m_view->window();
    if (!window || window == m_view) return nullptr;
    return window->findChild<QUndoStack*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace mirvel
