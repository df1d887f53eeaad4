#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace cobaltine::CardGeometry {

inline constexpr QSizeF minSize(320, 200);
inline constexpr QSizeF defaultSize(640, 420);
inline constexpr qreal titleBarHeight = 30;

// Rings of candidates around a start rect: 60 rings, 40 points apart.
inline constexpr int candidateRings = 60;
inline constexpr qreal candidateSpacing = 40;
// A new card keeps this distance from every existing card.
inline constexpr qreal cardMargin = 10;

// All four edges rounded to multiples of `step`, then grown to at least the minimum size (rounded up to
// the step). A step that is not a positive number leaves the rect as it is.
QRectF snap(const QRectF& rect, qreal step);
// Only the origin rounded to multiples of `step`.
QRectF snapOrigin(const QRectF& rect, qreal step);

// The rect at `origin`, then 60 rings of rects around it (ring k holds 8k rects): 14,641 in all.
QList<QRectF> candidates(const QPointF& origin, const QSizeF& size);

// A rect of `size` near `point` that keeps clear of every card.
QRectF placeNear(const QList<QRectF>& cards, const QSizeF& size, const QPointF& point);

// Without a visible rect, `placeNear`. With one, a free rect around the visible rect's centre whose
// top-left corner and title bar are on screen where possible, and never above or left of it.
QRectF place(const QList<QRectF>& cards, const std::optional<QRectF>& visible, const QSizeF& size,
             const QPointF& point);

}  // namespace cobaltine::CardGeometry
