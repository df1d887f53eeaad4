/*
 * Works out where the board camera should stand, as a zoom and a centre, from rects and sizes
 * passed in. Insets and drags come in screen points and are divided by the zoom to become board
 * lengths. The fitting moves pad their target, find the zoom that fills the uncovered part of the
 * viewport, limit it, and only then compute the centre, because the inset offset depends on the
 * final zoom.
 */
#include "CobaltineKit/Board/BoardCamera.h"

#include "CobaltineKit/Board/CardGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace cobaltine::BoardCamera {

namespace {

// A card revealed on screen gets this much room on every side.
constexpr qreal revealMargin = 20;

// Keeps the divisions by zoom from dividing by zero or flipping their sign.
qreal divisor(qreal zoom) { return std::max(zoom, std::numeric_limits<qreal>::epsilon()); }

// The centre that puts `area` in the middle of the part of the viewport the chrome leaves free.
QPointF centreInUncovered(const QRectF& area, const ChromeInsets& insets, qreal zoom) {
    const qreal z = divisor(zoom);
    // The uncovered part's middle lies half the inset difference from the viewport's middle, so
    // the centre shifts the opposite way. With 200 on the left, 0 on the right and zoom 2, it lies
    // 50 board points left of the area's middle.
    return QPointF(area.center().x() - (insets.left - insets.right) / 2 / z,
                   area.center().y() - (insets.top - insets.bottom) / 2 / z);
}

// The zoom at which `area` just fills the uncovered part of the viewport.
qreal fittingZoom(const QRectF& area, const QSizeF& viewport, const ChromeInsets& insets) {
    // Insets that cover the whole viewport still leave one point, so the zoom never becomes zero
    // or negative.
    const qreal freeWidth = std::max(viewport.width() - insets.left - insets.right, qreal(1));
    const qreal freeHeight = std::max(viewport.height() - insets.top - insets.bottom, qreal(1));
    return std::min(freeWidth / area.width(), freeHeight / area.height());
}

// Half-open on the right and bottom, as every board rect.
bool containsRect(const QRectF& outer, const QRectF& inner) {
    return inner.left() >= outer.left() && inner.top() >= outer.top() && inner.right() <= outer.right() &&
           inner.bottom() <= outer.bottom();
}

}  // namespace

qreal zoomFactor(bool preciseDeltas, bool directionInverted, qreal verticalDelta) {
    if (std::isnan(verticalDelta)) return 1;
    const qreal k = preciseDeltas ? 0.01 : 0.1;
    const qreal d = directionInverted ? -verticalDelta : verticalDelta;
    // The exponential makes opposite steps cancel while neither hits the clamp: a wheel delta of 1
    // gives about 1.105 and -1 about 0.905. The clamp limits a single step, not the resulting
    // zoom.
    return std::clamp(std::exp(k * d), qreal(0.5), qreal(2));
}

QPointF panOrigin(const QPointF& visibleOrigin, const QPointF& windowDelta, qreal zoom) {
    const qreal z = divisor(zoom);
    // Window y grows upward and board y downward, hence the opposite signs. A drag of 30 to the
    // right at zoom 2 moves the origin 15 to the left.
    return QPointF(visibleOrigin.x() - windowDelta.x() / z, visibleOrigin.y() + windowDelta.y() / z);
}

QPointF centerAfterZoom(const QPointF& center, const QPointF& anchor, qreal oldZoom, qreal newZoom) {
    // The anchor's screen distance from the centre, board distance times zoom, must not change.
    // With the anchor at 0 and the centre at 100, going from zoom 1 to 2 puts the centre at 50.
    return anchor + (center - anchor) * oldZoom / divisor(newZoom);
}

QRectF usableRect(const QRectF& visible, const ChromeInsets& insets, qreal zoom) {
    const qreal z = divisor(zoom);
    return QRectF(visible.left() + insets.left / z, visible.top() + insets.top / z,
                  std::max(visible.width() - (insets.left + insets.right) / z, qreal(0)),
                  std::max(visible.height() - (insets.top + insets.bottom) / z, qreal(0)));
}

std::optional<Move> fitAll(const QList<QRectF>& frames, const QSizeF& viewport, const ChromeInsets& insets,
                           qreal margin, qreal minZoom, qreal maxZoom) {
    if (frames.isEmpty()) return std::nullopt;
    // QRectF::united skips empty rects; a card of no size still counts here.
    const QRectF first = frames.first().normalized();
    // Starting from the first frame instead of zero keeps the board's origin out of the result
    // when the cards lie far from it.
    qreal left = first.left(), top = first.top(), right = first.right(), bottom = first.bottom();
    for (const QRectF& frame : frames) {
        const QRectF r = frame.normalized();
        left = std::min(left, r.left());
        top = std::min(top, r.top());
        right = std::max(right, r.right());
        bottom = std::max(bottom, r.bottom());
    }
    const QRectF all = QRectF(QPointF(left, top), QPointF(right, bottom)).adjusted(-margin, -margin, margin, margin);
    // The upper limit is applied last, so it wins if the two limits ever cross.
    const qreal zoom = std::min(std::max(fittingZoom(all, viewport, insets), minZoom), maxZoom);
    return Move{zoom, centreInUncovered(all, insets, zoom)};
}

std::optional<Move> reveal(const QRectF& card, const QRectF& usable, const QSizeF& viewport, const ChromeInsets& insets,
                           qreal currentZoom, qreal minZoom) {
    const QRectF titleBand(card.left(), card.top(), card.width(), CardGeometry::titleBarHeight);
    // Only the title band is tested, so a card cut off below its title causes no move.
    if (containsRect(usable, titleBand)) return std::nullopt;
    const QRectF grown = card.adjusted(-revealMargin, -revealMargin, revealMargin, revealMargin);
    const qreal fit = fittingZoom(grown, viewport, insets);
    // The inner minimum keeps a view already below minZoom from being zoomed in. With current 1
    // and minimum 0.25, a fit of 0.1 gives 0.25, a fit of 0.6 gives 0.6 and a fit of 3 stays at 1.
    const qreal zoom = std::min(currentZoom, std::max(std::min(currentZoom, minZoom), fit));
    return Move{zoom, centreInUncovered(grown, insets, zoom)};
}

std::optional<Move> revealWhole(const QRectF& card, const QPointF& center, const QSizeF& viewport,
                                const ChromeInsets& insets, qreal currentZoom, qreal minZoom) {
    const QRectF grown = card.adjusted(-revealMargin, -revealMargin, revealMargin, revealMargin);
    const auto usableAt = [&](qreal zoom, const QPointF& at) {
        const qreal z = divisor(zoom);
        const QRectF visible(at.x() - viewport.width() / 2 / z, at.y() - viewport.height() / 2 / z,
                             viewport.width() / z, viewport.height() / z);
        return usableRect(visible, insets, z);
    };
    if (containsRect(usableAt(currentZoom, center), grown)) return std::nullopt;
    const qreal zoom = std::min(currentZoom, std::max(std::min(currentZoom, minZoom), fittingZoom(grown, viewport, insets)));
    // Measured again at the new zoom about the old centre, since zooming out may already have
    // brought part or all of the card into view.
    const QRectF usable = usableAt(zoom, center);
    // On each axis: the near edge first when the card cannot fit, else only as far as its far edge needs.
    const auto shift = [](qreal low, qreal high, qreal from, qreal to) {
        // For a usable span of 0 to 100, a card from 80 to 130 shifts the view by 30, one from -20
        // to 30 by -20, and one from 10 to 150, too long to fit, by 10 to its near edge.
        if (low < from || high - low > to - from) return low - from;
        return high > to ? high - to : qreal(0);
    };
    const QPointF moved = center + QPointF(shift(grown.left(), grown.right(), usable.left(), usable.right()),
                                           shift(grown.top(), grown.bottom(), usable.top(), usable.bottom()));
    return Move{zoom, moved};
}

}  // namespace cobaltine::BoardCamera
