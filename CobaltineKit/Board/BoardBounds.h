#pragma once

#include <QRectF>

namespace cobaltine::BoardBounds {

// The whole board: origin (-20000, -20000), 40000 by 40000 points.
QRectF rect();

// `rect` fitted inside `bounds`: shrunk to the bounds' size where larger, then pushed in on each axis.
// A rect that already lies inside comes back unchanged.
QRectF clamp(const QRectF& rect, const QRectF& bounds);

}  // namespace cobaltine::BoardBounds
