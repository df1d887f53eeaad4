// The camera moves the model asks of the board, and the board taking the keyboard after a switch.

#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Board/BoardViewControl.h"

#include <QGraphicsObject>
#include <QWidget>

namespace mirvel {

// The viewport leaves out scroll bars and frame; the size is in widget pixels, not board points.
QSizeF BoardViewControl::viewportSize() const { return m_view ? QSizeF(m_view->viewport()->size()) : QSizeF(); }

double BoardViewControl::minMagnification() const { return BoardScrollView::minMagnification; }

void BoardViewControl::setCamera(double zoom, const QPointF& center) {
    if (!m_view) return;
    // Zoom goes first because the reachable centre depends on it: a viewport 1000 wide spans 10000
    // board points at 0.1 but 500 at 2.0. `onCameraChange` may run in between, with the old
    // centre.
    m_view->setZoom(zoom);
    m_view->center(center);
}

QList<QRectF> BoardViewControl::shownCardFrames() const {
    QList<QRectF> frames;
    if (!m_controller || !m_view) return frames;
    for (BoardCard* card : m_controller->cards()) {
        const QGraphicsObject* object = card ? card->boardObject() : nullptr;
        // A card the controller holds but whose object is not in this scene does not count as
        // shown.
        if (object && object->scene() == m_view->canvas()) frames.append(card->boardFrame());
    }
    return frames;
}

// False as well while the window or a parent is hidden.
bool BoardViewControl::isInWindow() const { return m_view && m_view->isVisible(); }

bool BoardViewControl::terminalHasKeyboard() const { return m_controller && m_controller->focusedCard(); }

void BoardViewControl::focusBoard() {
    if (m_controller) {
        // Focus moves first, so the icons are refreshed from the new state.
        m_controller->focusBoard();
        m_controller->refreshFocusIcons();
    } else if (m_view) {
        m_view->setFocus(Qt::OtherFocusReason);
    }
}

void BoardViewControl::removeMonitors() {
    if (m_controller) m_controller->removeMonitors();
}

}  // namespace mirvel
