/*
 * Draws a tinted icon in a graphics scene and, for a button, turns a left press and release into
 * an `onClick` call. The setters keep the state that `paint` hands to `Icons::paint`. The icon's
 * frame stays separate from the bounding rectangle, which may be larger.
 */
#include "Mirvel/Widgets/IconItem.h"

#include "Mirvel/Widgets/PlainToolTip.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>

#include <algorithm>

namespace mirvel {

IconItem::IconItem(Icon icon, const QString& accessibilityText, bool button, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_icon(icon), m_button(button) {
    setProperty("accessibilityLabel", accessibilityText);
    if (button) setToolTip(plainToolTip(accessibilityText));
    // A plain image lets presses through to what lies under it (a title bar drags from its glyph).
    setAcceptedMouseButtons(button ? Qt::LeftButton : Qt::NoButton);
}

void IconItem::setIcon(Icon icon) {
    if (icon == m_icon) return;
    m_icon = icon;
    update();
}

void IconItem::setTint(const QColor& tint) {
    if (tint == m_tint) return;
    m_tint = tint;
    update();
}

void IconItem::setSize(const QSizeF& size) {
    if (size == m_size) return;
    // Must come before `m_size` changes: the bounding rectangle derives from it, and the scene's
    // index would otherwise go stale.
    prepareGeometryChange();
    m_size = size;
}

void IconItem::setPadding(qreal padding) {
    m_padding = padding;
    update();
}

void IconItem::click() {
    if (m_button && onClick) onClick();
}

QRectF IconItem::boundingRect() const {
    if (!m_button) return iconRect();
    // A 14 × 14 button gains (20 − 14) / 2 = 3 on each side, spanning −3 to 17; a side of 20 or
    // more gains nothing.
    const qreal dx = std::max<qreal>(0, (minimumHitSide - m_size.width()) / 2);
    const qreal dy = std::max<qreal>(0, (minimumHitSide - m_size.height()) / 2);
    return iconRect().adjusted(-dx, -dy, dx, dy);
}

void IconItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    QColor colour = m_tint;
    if (m_pressed) colour.setAlphaF(colour.alphaF() * 0.6f);
    Icons::paint(*painter, m_icon, iconRect().adjusted(m_padding, m_padding, -m_padding, -m_padding), colour);
}

void IconItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pressed = true;
    update();
}

void IconItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    // Releasing outside the hit area cancels the click, but the pressed look is cleared either
    // way.
    const bool inside = boundingRect().contains(event->pos());
    m_pressed = false;
    update();
    if (inside) click();
}

}  // namespace mirvel
