#include "Mirvel/Board/BoardViewControl.h"

#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"

namespace mirvel {

BoardViewControl::BoardViewControl(BoardScrollView* view) : QObject(view), m_view(view) {}

BoardViewControl::BoardViewControl(BoardController* controller, BoardScrollView* view)
    : QObject(view), m_view(view), m_controller(controller) {}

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

std::optional<QRectF> BoardViewControl::visibleRect() const {
    if (!m_view) return std::nullopt;
    return m_view->visibleRect();
}

void BoardViewControl::reveal(const QRectF& frame) {
    if (m_view) m_view->reveal(frame);
}

void BoardViewControl::setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) {
    if (!m_controller) return;
    if (!callback) {
        m_controller->onCardClickIntercept = nullptr;
        return;
    }
    m_controller->onCardClickIntercept = [callback = std::move(callback)](BoardCard* card) {
        auto* handle = dynamic_cast<ConsoleCardHandle*>(card);
        return handle && callback(handle);
    };
}

void BoardViewControl::reportUserTyped(ConsoleCardHandle* card) {
    if (m_onUserTyped) m_onUserTyped(card);
}

}  // namespace mirvel
