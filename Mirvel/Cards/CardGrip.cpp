/*
 * Turns presses on a card's corners and title band into drags of its resize handles or title bar.
 * The press asks the card what was hit and remembers the answer; later moves go to that target
 * wherever the pointer is, until the release clears it. `contains` uses the same hit test as the
 * press, while `shape` builds the area from rectangles.
 */
#include "Mirvel/Cards/CardGrip.h"

#include "CobaltineKit/Board/CardGeometry.h"
#include "Mirvel/Cards/CardTitleBar.h"
#include "Mirvel/Cards/ConsoleCardView.h"
#include "Mirvel/Cards/ResizeHandleView.h"

#include <QGraphicsSceneMouseEvent>

namespace mirvel {

using cobaltine::CardHitGeometry::Target;
namespace Hit = cobaltine::CardHitGeometry;

CardGrip::CardGrip(ConsoleCardView& card) : QGraphicsItem(&card), m_card(card) {
    setFlag(ItemHasNoContents);
    // A press on the band moves the card: it never gives the terminal underneath the keyboard.
    setFlag(ItemStopsClickFocusPropagation);
    // Without this `hoverMoveEvent` would not run and the cursor would not change over a corner.
    setAcceptHoverEvents(true);
    setZValue(100);
}

QRectF CardGrip::boundingRect() const {
    // Handles are centred on the corners, so half of each lies outside: with a side of 24, a 400
    // by 300 card gets bounds from (-12, -12), 424 by 324.
    const qreal half = Hit::handleRect(QPointF(0, 0), m_card.boardZoom()).width() / 2;
    return QRectF(QPointF(0, 0), m_card.size()).adjusted(-half, -half, half, half);
}

bool CardGrip::contains(const QPointF& point) const {
    const Target::Kind kind = m_card.hitTarget(point).kind();
    return kind == Target::Kind::handle || kind == Target::Kind::titleBand;
}

QPainterPath CardGrip::shape() const {
    const qreal zoom = m_card.boardZoom();
    QPainterPath area;
    const auto add = [&](const QRectF& rect) {
        QPainterPath piece;
        piece.addRect(rect);
        // United, not just appended: under the path's odd-even fill, overlapping rectangles would
        // cancel out.
        area = area.united(piece);
    };
    // Corners take presses only while the card is selected.
    if (m_card.isCardSelected())
        for (const QPointF& corner : Hit::corners(m_card.size())) add(Hit::handleRect(corner, zoom));
    const qreal band = Hit::titleBandHeight(zoom);
    // Only the part of the band below the title bar is added, as the bar takes its own presses.
    // With a bar of 30 and a band of 50, that is a strip 20 high starting at 30.
    if (band > cobaltine::CardGeometry::titleBarHeight)
        add(QRectF(0, cobaltine::CardGeometry::titleBarHeight, m_card.size().width(),
                   band - cobaltine::CardGeometry::titleBarHeight));
    // Subtracted last, so controls win over both corners and band.
    QPainterPath controls;
    for (const QRectF& control : m_card.controlFrames()) {
        QPainterPath piece;
        piece.addRect(control);
        controls = controls.united(piece);
    }
    return area.subtracted(controls);
}

void CardGrip::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void CardGrip::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Clears what a press without a release may have left.
    m_handle.reset();
    m_titleBand = false;
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the items underneath.
        event->ignore();
        return;
    }
    const Target target = m_card.hitTarget(event->pos());
    if (target.kind() == Target::Kind::handle) {
        m_handle = target.handleIndex();
        // Scene coordinates, because the drag changes the card and item coordinates would shift
        // with it.
        m_card.handles()[static_cast<std::size_t>(*m_handle)]->pressAt(event->scenePos());
    } else if (target.kind() == Target::Kind::titleBand) {
        m_titleBand = true;
        m_card.titleBar()->pressAt(event->scenePos());
    } else {
        event->ignore();
    }
}

void CardGrip::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (m_handle)
        m_card.handles()[static_cast<std::size_t>(*m_handle)]->dragTo(event->scenePos());
    else if (m_titleBand)
        m_card.titleBar()->dragTo(event->scenePos());
}

void CardGrip::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {
    // Copied and cleared before the call, so anything `release` or `releasePress` sets off finds
    // the grip idle.
    const std::optional<int> handle = m_handle;
    const bool titleBand = m_titleBand;
    m_handle.reset();
    m_titleBand = false;
    if (handle)
        m_card.handles()[static_cast<std::size_t>(*handle)]->release();
    else if (titleBand)
        m_card.titleBar()->releasePress();
}

void CardGrip::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
    setCursor(m_card.hitTarget(event->pos()).kind() == Target::Kind::handle ? Qt::CrossCursor : Qt::ArrowCursor);
}

}  // namespace mirvel
