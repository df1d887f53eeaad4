#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace mirvel {

// The application's monochrome icons, bundled as SVG resources and tinted when drawn.
enum class Icon {
    sun,
    codeBrackets,
    terminal,
    chevronDown,
    viewfinder,
    arrowClockwise,
    duplicate,
    xmark,
    clockArrow,
    folder,
    plus,
    circleLeftHalfFilled,
    squareGrid3x3,
    sparkles,
    arrowDownCircle
};

// Drawing the icons: rendered once per size and colour, sharp at the painter's scale. Main thread.
namespace Icons {

QString resourcePath(Icon icon);
// The icon in `colour` at `pixels` device pixels, transparent around it; cached.
QImage image(Icon icon, QSize pixels, const QColor& colour);
// Draws the icon into `rect` (the painter's coordinates) in `colour`.
void paint(QPainter& painter, Icon icon, const QRectF& rect, const QColor& colour);

}  // namespace Icons

}  // namespace mirvel
