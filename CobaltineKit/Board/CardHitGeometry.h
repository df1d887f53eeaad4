#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace cobaltine::CardHitGeometry {

// Zoom-aware hit areas of a card, in card-local points (y down from the card's top edge): corner squares that
// stay 10 screen points wide and a grab band that stays 12 screen points tall when the board is zoomed out.
// Pure functions for any thread; the console card asks them on the main thread.

// What a point of the card hits.
class Target {
public:
    enum class Kind { handle, control, titleBand, none };

    static Target handle(int index) { return Target(Kind::handle, index); }
    static Target control() { return Target(Kind::control, 0); }
    static Target titleBand() { return Target(Kind::titleBand, 0); }
    static Target none() { return Target(Kind::none, 0); }

    Kind kind() const { return m_kind; }
    // The index into the corner list, for `handle`; 0 otherwise.
    int handleIndex() const { return m_index; }

    bool operator==(const Target&) const = default;

private:
    Target(Kind kind, int index) : m_kind(kind), m_index(index) {}

    Kind m_kind;
    int m_index;
};

// The four corners of a card of `size`, in the order of `allResizeHandles`.
QList<QPointF> corners(const QSizeF& size);

// A square of side max(10 / zoom, 12) centred on `corner`.
QRectF handleRect(const QPointF& corner, qreal zoom);

// The lower edge of the grab band: max(12 / zoom, 30). At zoom 0.4 and above it is the title bar itself.
qreal titleBandHeight(qreal zoom);

// First match wins: a control rect, then the first corner square, then the band below the title bar
// (30 <= y < titleBandHeight) inside the card; anything else is none. Rects hold their left and top edges,
// not their right and bottom ones.
Target target(const QList<QPointF>& corners, const QList<QRectF>& controls, const QPointF& point, const QSizeF& size,
              qreal zoom);

}  // namespace cobaltine::CardHitGeometry
