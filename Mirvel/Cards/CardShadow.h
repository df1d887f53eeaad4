#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

namespace mirvel::CardShadow {

// The soft shadow under a card, drawn from a small blurred image of a rounded corner that is cut into nine
// slices and stretched to the card: blurred once per radius, blur and colour, then only scaled. Main thread.

// Paints the shadow of a rounded rect of `radius`, blurred by `blur` points, in `colour`, round `rect`; `smooth`
// filters the scaled slices (off while the zoom moves).
void paint(QPainter& painter, const QRectF& rect, qreal radius, qreal blur, const QColor& colour, bool smooth = true);
// How far the shadow reaches outside its rect.
qreal reach(qreal blur);

}  // namespace mirvel::CardShadow
