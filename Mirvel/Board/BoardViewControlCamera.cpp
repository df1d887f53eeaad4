// The camera moves the model asks of the board, and the board taking the keyboard after a switch.

#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Board/BoardViewControl.h"

#include <QWidget>

namespace mirvel {

QSizeF BoardViewControl::viewportSize() const { return m_view ? QSizeF(m_view->viewport()->size()) : QSizeF(); }

double BoardViewControl::minMagnification() const { return BoardScrollView::minMagnification; }

void BoardViewControl::setCamera(double zoom, const QPointF& center) {
    if (!m_view) return;
    m_view->setZoom(zoom);
    m_view->center(center);
}

QList<QRectF> BoardViewControl::shownCardFrames() const { return {}; }

bool BoardViewControl::isInWindow() const { return m_view && m_view->isVisible(); }

bool BoardViewControl::terminalHasKeyboard() const { return false; }

void BoardViewControl::focusBoard() {
    if (m_view) m_view->setFocus(Qt::OtherFocusReason);
}

}  // namespace mirvel
