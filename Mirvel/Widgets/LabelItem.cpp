/*
 * Paints one line of text in a graphics scene, left-aligned, vertically centred and shortened with
 * an ellipsis when too wide. Text and font never resize the item; its owner does that through
 * `setSize`, with `intrinsicWidth` as a guide.
 */
#include "Mirvel/Widgets/LabelItem.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace mirvel {

LabelItem::LabelItem(QGraphicsItem* parent) : QGraphicsObject(parent) { setAcceptedMouseButtons(Qt::NoButton); }

void LabelItem::setText(const QString& text) {
    if (text == m_text) return;
    m_text = text;
    update();
}

void LabelItem::setFont(const QFont& font) {
    m_font = font;
    update();
}

void LabelItem::setColor(const QColor& color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void LabelItem::setSize(const QSizeF& size) {
    if (size == m_size) return;
    // Announced before the size changes, because the bounding rectangle the scene has indexed is
    // built from it.
    prepareGeometryChange();
    m_size = size;
}

// Rounded up so that a label given this width has room for its full text: 41.2 becomes 42.
qreal LabelItem::intrinsicWidth() const { return std::ceil(QFontMetricsF(m_font).horizontalAdvance(m_text)); }

QRectF LabelItem::boundingRect() const { return QRectF(QPointF(0, 0), m_size); }

void LabelItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QFontMetricsF metrics(m_font);
    const QString shown = metrics.elidedText(m_text, Qt::ElideRight, m_size.width());
    painter->setFont(m_font);
    painter->setPen(m_color);
    painter->drawText(boundingRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

}  // namespace mirvel
