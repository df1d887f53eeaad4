/*
 * Draws a corner dot and turns a left-button drag on it into callbacks. A press stores the board
 * point and calls `onBegan`, each move reports the step since the previous point, and the release
 * forgets the point. The handle starts hidden and changes no card itself.
 */
#include "Mirvel/Cards/ResizeHandleView.h"

#include "Mirvel/Widgets/ChromeLook.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace mirvel {

ResizeHandleView::ResizeHandleView(cobaltine::ResizeHandle handle, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_handle(handle) {
    setCursor(Qt::CrossCursor);
    setVisible(false);
    applyTheme();
}

void ResizeHandleView::applyTheme() {
    m_border = ChromeLook::color(ChromeLook::current().palette.accent);
    update();
}

QRectF ResizeHandleView::boundingRect() const { return QRectF(0, 0, side, side); }

void ResizeHandleView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_border, 2));
    painter->setBrush(Qt::white);
    painter->drawEllipse(boundingRect().adjusted(1, 1, -1, -1));
}

void ResizeHandleView::pressAt(QPointF boardPoint) {
    m_last = boardPoint;
    m_dragged = false;
    if (onBegan) onBegan();
}

void ResizeHandleView::dragTo(QPointF boardPoint) {
    // `m_last` is set only from press to release, so a move without a press reports nothing.
    if (!m_last || !parentItem() || !scene()) return;
    m_dragged = true;
    const QPointF delta = boardPoint - *m_last;
    // Deltas are steps, not totals: a press at x = 10 and moves to 13 and 18 report 3, then 5.
    m_last = boardPoint;
    if (onDrag) onDrag(delta);
}

void ResizeHandleView::release() {
    m_last.reset();
    // A press released without a move calls `onBegan` but not `onEnded`.
    if (m_dragged && onEnded) onEnded();
    m_dragged = false;
}

void ResizeHandleView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressAt(event->scenePos());
}

void ResizeHandleView::mouseMoveEvent(QGraphicsSceneMouseEvent* event) { dragTo(event->scenePos()); }

void ResizeHandleView::mouseReleaseEvent(QGraphicsSceneMouseEvent*) { release(); }

}  // namespace mirvel
