/*
 * Paints a ring in two passes, a full track circle and then an arc over it, from the share and
 * colours that the setters store before asking for a repaint.
 */
#include "Mirvel/Orchestrator/OrchestratorRing.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace mirvel {

OrchestratorRing::OrchestratorRing(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("orchestrator-ring"));
    setFixedSize(22, 22);
}

void OrchestratorRing::setShare(double share) {
    if (share == m_share) return;
    m_share = share;
    update();
}

void OrchestratorRing::setColours(const QColor& track, const QColor& fill) {
    m_track = track;
    m_fill = fill;
    update();
}

void OrchestratorRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half the pen width of 3, so the stroke stays inside the widget.
    const QRectF circle = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(m_track, 3));
    painter.drawEllipse(circle);
    if (m_share <= 0) return;
    QPen fill(m_fill, 3);
    fill.setCapStyle(Qt::FlatCap);
    painter.setPen(fill);
    // Clockwise from the top: Qt's angles run counter-clockwise from three o'clock in sixteenths of a degree.
    painter.drawArc(circle, 90 * 16, -int(std::lround(std::min(1.0, m_share) * 360 * 16)));
}

}  // namespace mirvel
