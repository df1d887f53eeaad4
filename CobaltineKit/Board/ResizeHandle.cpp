/*
 * Resizes a card by moving the two edges that meet at the dragged corner, treating width and
 * height independently and holding each at the minimum size.
 */
#include "CobaltineKit/Board/ResizeHandle.h"

#include "CobaltineKit/Board/CardGeometry.h"

namespace cobaltine {

namespace {

bool movesLeft(ResizeHandle handle) { return handle == ResizeHandle::topLeft || handle == ResizeHandle::bottomLeft; }
bool movesTop(ResizeHandle handle) { return handle == ResizeHandle::topLeft || handle == ResizeHandle::topRight; }

}  // namespace

QRectF resize(ResizeHandle handle, const QRectF& rect, const QPointF& delta) {
    qreal left = rect.left();
    qreal top = rect.top();
    qreal right = rect.right();
    qreal bottom = rect.bottom();
    const qreal minWidth = CardGeometry::minSize.width();
    const qreal minHeight = CardGeometry::minSize.height();
    if (movesLeft(handle)) {
        left += delta.x();
        // Pins the moving edge, never the opposite one, so the card doesn't slide: with edges at
        // 100 and 740, a drag by 400 puts left at 500, which leaves 240, so left becomes 740 - 320
        // = 420. A card that starts below the minimum grows to it even with a zero delta.
        if (right - left < minWidth) left = right - minWidth;
    } else {
        right += delta.x();
        if (right - left < minWidth) right = left + minWidth;
    }
    if (movesTop(handle)) {
        top += delta.y();
        if (bottom - top < minHeight) top = bottom - minHeight;
    } else {
        bottom += delta.y();
        if (bottom - top < minHeight) bottom = top + minHeight;
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace cobaltine
