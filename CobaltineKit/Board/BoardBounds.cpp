/*
 * Holds the board's fixed extent and fits rects into given bounds, size first and position second.
 */
#include "CobaltineKit/Board/BoardBounds.h"

#include <algorithm>

namespace cobaltine::BoardBounds {

QRectF rect() {
    static const QRectF board(-20000, -20000, 40000, 40000);
    return board;
}

QRectF clamp(const QRectF& rect, const QRectF& bounds) {
    const QRectF r = rect.normalized();
    const QRectF b = bounds.normalized();
    const qreal width = std::min(r.width(), b.width());
    const qreal height = std::min(r.height(), b.height());
    // With the width already cut, the upper limit cannot fall below the bounds' left edge. In
    // bounds 0 to 100, a rect at 90 of width 30 moves to 70.
    const qreal x = std::min(std::max(r.left(), b.left()), b.right() - width);
    const qreal y = std::min(std::max(r.top(), b.top()), b.bottom() - height);
    return QRectF(x, y, width, height);
}

}  // namespace cobaltine::BoardBounds
