/*
 * Works out what a point on a card hits, using areas that grow in card points as the board zooms
 * out. `target` tests controls, corners and the grab band in that order, so where areas overlap
 * the earlier one wins.
 */
#include "CobaltineKit/Board/CardHitGeometry.h"

#include "CobaltineKit/Board/CardGeometry.h"

#include <algorithm>
#include <limits>

namespace cobaltine::CardHitGeometry {

namespace {

// Keeps a zoom of zero or less from dividing by zero or turning sizes negative.
qreal divisor(qreal zoom) { return std::max(zoom, std::numeric_limits<qreal>::epsilon()); }

// Left and top edges inclusive, right and bottom exclusive (QRectF::contains holds all four).
bool holds(const QRectF& rect, const QPointF& point) {
    const QRectF r = rect.normalized();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

}  // namespace

QList<QPointF> corners(const QSizeF& size) {
    return {QPointF(0, 0), QPointF(size.width(), 0), QPointF(0, size.height()), QPointF(size.width(), size.height())};
}

QRectF handleRect(const QPointF& corner, qreal zoom) {
    // At zoom 0.5 the side is 10 / 0.5 = 20; at zoom 1 the minimum of 12 applies.
    const qreal side = std::max(10 / divisor(zoom), qreal(12));
    return QRectF(corner.x() - side / 2, corner.y() - side / 2, side, side);
}

qreal titleBandHeight(qreal zoom) { return std::max(12 / divisor(zoom), CardGeometry::titleBarHeight); }

Target target(const QList<QPointF>& corners, const QList<QRectF>& controls, const QPointF& point, const QSizeF& size,
              qreal zoom) {
    for (const QRectF& control : controls) {
        if (holds(control, point)) return Target::control();
    }
    for (qsizetype i = 0; i < corners.size(); ++i) {
        if (holds(handleRect(corners.at(i), zoom), point)) return Target::handle(int(i));
    }
    const bool inCard = holds(QRectF(QPointF(0, 0), size), point);
    // At zoom 0.2 the band covers y from 30 up to 60. At 0.4 and above the range is empty, and the
    // title bar itself gives `none`.
    if (inCard && point.y() >= CardGeometry::titleBarHeight && point.y() < titleBandHeight(zoom))
        return Target::titleBand();
    return Target::none();
}

}  // namespace cobaltine::CardHitGeometry
