#pragma once

#include "CobaltineKit/Board/ChromeInsets.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace cobaltine::BoardCamera {

// Camera math of the board: wheel zoom, pan, zoom about a point, the viewport part the chrome leaves free, and
// the camera moves of Fit All and of revealing a card. Zoom is screen points per board point. Pure functions for
// any thread; a zoom at or below machine epsilon that divides counts as epsilon.

// Every camera fit keeps this margin round the cards and zooms in no further than `fitMaxZoom`.
inline constexpr qreal fitMargin = 60;
inline constexpr qreal fitMaxZoom = 1.5;

// Where the camera goes: its zoom and the board point at the viewport's centre.
struct Move {
    qreal zoom = 1;
    QPointF center;

    bool operator==(const Move&) const = default;
};

// The zoom factor of one wheel step, 0.5 to 2: exp(k * delta), k = 0.01 for precise (touchpad) deltas and 0.1
// for wheel notches, the delta negated when the device reports inverted scrolling. A delta that is not a
// number gives 1.
qreal zoomFactor(bool preciseDeltas, bool directionInverted, qreal verticalDelta);

// The visible origin after a drag of `windowDelta` (y up, as windows report it) at `zoom`: the board follows
// the pointer.
QPointF panOrigin(const QPointF& visibleOrigin, const QPointF& windowDelta, qreal zoom);

// The centre that keeps `anchor` under the same screen point when the zoom goes from `oldZoom` to `newZoom`.
QPointF centerAfterZoom(const QPointF& center, const QPointF& anchor, qreal oldZoom, qreal newZoom);

// The part of the visible board rect that the chrome does not cover; never of negative size.
QRectF usableRect(const QRectF& visible, const ChromeInsets& insets, qreal zoom);

// The camera that shows every frame with `margin` round them in the uncovered part of a viewport of
// `viewport` screen points, its zoom clamped to `minZoom` ... `maxZoom`. No frames give none.
std::optional<Move> fitAll(const QList<QRectF>& frames, const QSizeF& viewport, const ChromeInsets& insets,
                           qreal margin, qreal minZoom, qreal maxZoom);

// The camera that brings `card` into view: none while its title band already lies in `usable`; otherwise a
// centre on the card, zooming out where needed (never below `minZoom`) and never zooming in.
std::optional<Move> reveal(const QRectF& card, const QRectF& usable, const QSizeF& viewport, const ChromeInsets& insets,
                           qreal currentZoom, qreal minZoom);

// The least camera move that shows all of a new `card`, with a margin, in the uncovered part of the viewport
// whose camera is (`currentZoom`, `center`): none while it is all in view already; else the view slides only as
// far as needed on each axis (when the card is larger than the uncovered part, its top left corner comes into
// view), zooming out only when the card does not fit (never below `minZoom`), never zooming in.
std::optional<Move> revealWhole(const QRectF& card, const QPointF& center, const QSizeF& viewport,
                                const ChromeInsets& insets, qreal currentZoom, qreal minZoom);

}  // namespace cobaltine::BoardCamera
