/*
 * Rounds card rects to a grid and finds free spots for new cards. Placement grows the existing
 * cards by the margin, then walks square rings outward from a start rect until a candidate meets
 * none of them. `forEachCandidate` is the single source of the search order; callers steer it
 * through the visitor's return value. When the rings give nothing usable, a diagonal offset from
 * the start is used instead.
 */
#include "CobaltineKit/Board/CardGeometry.h"

#include <cmath>

namespace cobaltine::CardGeometry {

namespace {

constexpr qreal gridStep = 20;

// Nearest multiple of `step`, halves away from zero.
qreal roundTo(qreal value, qreal step) { return std::round(value / step) * step; }

// Calls `visit` with each candidate in order until it returns true.
template <typename Visit>
void forEachCandidate(const QRectF& start, Visit visit) {
    if (visit(start)) return;
    for (int ring = 1; ring <= candidateRings; ++ring) {
        const qreal d = candidateSpacing * ring;
        // The top and bottom sides include the corners, so the loop for the left and right sides
        // leaves them out and no rect is visited twice. Ring 1 gives 3 * 2 + 1 * 2 = 8 rects.
        for (int i = -ring; i <= ring; ++i) {
            const qreal x = candidateSpacing * i;
            if (visit(start.translated(x, -d)) || visit(start.translated(x, d))) return;
        }
        for (int i = -ring + 1; i <= ring - 1; ++i) {
            const qreal y = candidateSpacing * i;
            if (visit(start.translated(-d, y)) || visit(start.translated(d, y))) return;
        }
    }
}

QList<QRectF> grown(const QList<QRectF>& cards) {
    QList<QRectF> result;
    result.reserve(cards.size());
    for (const QRectF& card : cards) {
        // Normalizing first makes the margin grow outward even for a rect with negative width or
        // height.
        result.append(card.normalized().adjusted(-cardMargin, -cardMargin, cardMargin, cardMargin));
    }
    return result;
}

bool isFree(const QRectF& candidate, const QList<QRectF>& grownCards) {
    for (const QRectF& card : grownCards) {
        // Rects that merely share an edge don't intersect, so a card exactly 10 points away still
        // counts as free.
        if (candidate.intersects(card)) return false;
    }
    return true;
}

// The offset grows with the number of cards, so successive fallbacks from one start don't stack
// exactly: 3 cards give 120 points right and down. Overlap is not checked.
QRectF fallback(const QRectF& start, const QList<QRectF>& cards) {
    const qreal offset = candidateSpacing * qreal(cards.size());
    return start.translated(offset, offset);
}

QRectF startAround(const QPointF& point, const QSizeF& size) {
    // Starting on the 20-point grid keeps the candidates' origins on it, since they are 40 points
    // apart.
    return QRectF(
        QPointF(roundTo(point.x() - size.width() / 2, gridStep), roundTo(point.y() - size.height() / 2, gridStep)),
        size);
}

}  // namespace

QRectF snap(const QRectF& rect, qreal step) {
    // Written as a negation so that NaN is caught as well as zero and negative steps.
    if (!(step > 0) || !std::isfinite(step)) return rect;
    const qreal left = roundTo(rect.left(), step);
    const qreal top = roundTo(rect.top(), step);
    // With a step of 30 the minimum width becomes 30 * ceil(320 / 30) = 330, so the right edge
    // stays on a multiple of the step.
    const qreal right = std::max(roundTo(rect.right(), step), left + step * std::ceil(minSize.width() / step));
    const qreal bottom = std::max(roundTo(rect.bottom(), step), top + step * std::ceil(minSize.height() / step));
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

QRectF snapOrigin(const QRectF& rect, qreal step) {
    if (!(step > 0) || !std::isfinite(step)) return rect;
    return QRectF(QPointF(roundTo(rect.left(), step), roundTo(rect.top(), step)), rect.size());
}

QList<QRectF> candidates(const QPointF& origin, const QSizeF& size) {
    QList<QRectF> result;
    // For 60 rings this is 1 + 4 * 60 * 61 = 14,641, the start rect plus 8k for each ring k.
    result.reserve(1 + 4 * candidateRings * (candidateRings + 1));
    forEachCandidate(QRectF(origin, size), [&](const QRectF& candidate) {
        result.append(candidate);
        return false;
    });
    return result;
}

QRectF placeNear(const QList<QRectF>& cards, const QSizeF& size, const QPointF& point) {
    const QRectF start = startAround(point, size);
    const QList<QRectF> grownCards = grown(cards);
    std::optional<QRectF> found;
    forEachCandidate(start, [&](const QRectF& candidate) {
        if (isFree(candidate, grownCards)) found = candidate;
        return found.has_value();
    });
    return found.value_or(fallback(start, cards));
}

QRectF place(const QList<QRectF>& cards, const std::optional<QRectF>& visible, const QSizeF& size,
             const QPointF& point) {
    if (!visible) return placeNear(cards, size, point);
    const QRectF view = visible->normalized();
    QRectF start = startAround(view.center(), size);
    // A card larger than the view would start outside it when centred. Rounding up picks the first
    // grid line inside: a view starting at 130 gives 140.
    if (start.left() < view.left()) start.moveLeft(std::ceil(view.left() / gridStep) * gridStep);
    if (start.top() < view.top()) start.moveTop(std::ceil(view.top() / gridStep) * gridStep);

    const QList<QRectF> grownCards = grown(cards);
    std::optional<QRectF> onScreen;
    std::optional<QRectF> belowOrRight;
    forEachCandidate(start, [&](const QRectF& candidate) {
        if (!isFree(candidate, grownCards)) return false;
        if (candidate.top() < view.top() || candidate.left() < view.left()) return false;
        // The full title bar height must fit above the view's bottom, but across it is enough that
        // the left edge lies inside.
        if (candidate.top() + titleBarHeight <= view.bottom() && candidate.left() < view.right()) {
            onScreen = candidate;
            return true;
        }
        // Keeps the first such spot while the search goes on, as a later candidate may still be on
        // screen.
        if (!belowOrRight) belowOrRight = candidate;
        return false;
    });
    if (onScreen) return *onScreen;
    return belowOrRight.value_or(fallback(start, cards));
}

}  // namespace cobaltine::CardGeometry
