/*
 * Puts a card on the board scene as an item that paints a rounded background and carries two
 * children, a drag strip at the top and a hosted widget under it. The strip turns mouse moves into
 * scene deltas and hands them to the card through two callbacks. The card shifts itself at each
 * step and, at release, clamps its frame to the board and reports it through onMoved. A new size
 * comes in through setBoardFrame, which lays the children out again, and applyTheme passes colours
 * down to them.
 */
#include "Mirvel/Orchestrator/OrchestratorCardView.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "Mirvel/Board/BoardHostedWidget.h"
#include "Mirvel/Orchestrator/OrchestratorCardBody.h"
#include "Mirvel/Widgets/ChromeLook.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace mirvel {

namespace {

constexpr QSizeF gripSize{36, 4};
constexpr qreal gripTop = 10;

}  // namespace

OrchestratorCardView::OrchestratorCardView(AppModel& model, const QUuid& orchestrator, QGraphicsItem* parent)
    : QGraphicsObject(parent), m_orchestrator(orchestrator) {
    setObjectName(QStringLiteral("orchestrator-card"));
    setProperty("accessibilityRole", QStringLiteral("group"));
    setProperty("accessibilityIdentifier", QStringLiteral("orchestrator-card"));
    setFlag(ItemClipsChildrenToShape, false);

    m_strip = new OrchestratorDragStrip(this);
    // The callbacks test a guarded pointer, which turns null when the card is destroyed, so a late
    // call does nothing.
    QPointer<OrchestratorCardView> self(this);
    m_strip->onDrag = [self](QPointF delta) {
        if (self) self->dragBy(delta);
    };
    m_strip->onDragEnded = [self] {
        if (self) self->dragEnded();
    };

    m_body = new OrchestratorCardBody(model, orchestrator);
    m_host = new BoardHostedWidget(this);
    m_host->setWidget(m_body);
    // Strip, host and body must all exist by now, since these two calls use them unchecked. At the
    // initial 360 by 420 the host gets 360 by 394, starting at y 26.
    layoutParts();
    applyTheme();
}

OrchestratorCardView::~OrchestratorCardView() = default;

void OrchestratorCardView::setBoardFrame(const QRectF& frame) {
    if (frame.size() != m_size) {
        // Has to come before m_size changes: boundingRect is computed from it, and the scene must
        // still see the old rectangle. A frame of equal size skips all this and only moves the
        // card.
        prepareGeometryChange();
        m_size = frame.size();
        layoutParts();
    }
    setPos(frame.topLeft());
}

void OrchestratorCardView::removeFromBoard() {
    if (QGraphicsScene* board = scene()) board->removeItem(this);
    // Deletion waits for the event loop, so the card may be removed from within one of its own
    // handlers; isOnBoard is false at once.
    deleteLater();
}

void OrchestratorCardView::layoutParts() {
    m_strip->setWidth(m_size.width());
    // A card lower than the strip gives the host height 0: 20 - 26 would be -6.
    m_host->setGeometry(QRectF(0, stripHeight, m_size.width(), std::max<qreal>(0, m_size.height() - stripHeight)));
}

void OrchestratorCardView::applyTheme() {
    const ChromeLook look = ChromeLook::current();
    m_fill = ChromeLook::color(look.palette.card);
    m_border = ChromeLook::color(look.palette.accent, 0.6);
    m_strip->setGripColour(ChromeLook::color(look.palette.hairline));
    m_body->applyTheme();
    update();
}

// Hit testing uses this outline, so a press just outside a rounded corner misses the card.
QPainterPath OrchestratorCardView::shape() const {
    QPainterPath path;
    path.addRoundedRect(boundingRect(), cornerRadius, cornerRadius);
    return path;
}

void OrchestratorCardView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    // The pen is 1 wide and centred on its path, so the half-unit inset keeps the whole border
    // inside boundingRect.
    const QRectF outline = boundingRect().adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(m_border, 1));
    painter->setBrush(m_fill);
    painter->drawRoundedRect(outline, cornerRadius, cornerRadius);
}

void OrchestratorCardView::dragBy(const QPointF& delta) { setPos(pos() + delta); }

// Also runs after a click without movement, so onMoved can report an unchanged frame.
void OrchestratorCardView::dragEnded() {
    const QRectF fitted = cobaltine::BoardBounds::clamp(boardFrame(), cobaltine::BoardBounds::rect());
    setPos(fitted.topLeft());
    if (onMoved) onMoved(fitted);
}

void OrchestratorCardView::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // A press on the body beside its controls: the card's, not the board's; it stays where it is.
    event->accept();
}

QVariant OrchestratorCardView::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Leaving a scene sends this change too, with no scene; only an arrival takes up the current
    // theme.
    if (change == ItemSceneHasChanged && scene()) applyTheme();
    return QGraphicsObject::itemChange(change, value);
}

// ---- The strip

OrchestratorDragStrip::OrchestratorDragStrip(QGraphicsItem* parent) : QGraphicsObject(parent) {
    setObjectName(QStringLiteral("orchestrator-strip"));
    setCursor(Qt::OpenHandCursor);
}

void OrchestratorDragStrip::setWidth(qreal width) {
    if (width == m_width) return;
    prepareGeometryChange();
    m_width = width;
}

void OrchestratorDragStrip::setGripColour(const QColor& colour) {
    m_grip = colour;
    update();
}

QRectF OrchestratorDragStrip::gripRect() const {
    // Centred across the strip: at width 360 the grip runs from x 162 to 198.
    return QRectF(m_width / 2 - gripSize.width() / 2, gripTop, gripSize.width(), gripSize.height());
}

QRectF OrchestratorDragStrip::boundingRect() const { return QRectF(0, 0, m_width, OrchestratorCardView::stripHeight); }

void OrchestratorDragStrip::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(m_grip);
    painter->drawRoundedRect(gripRect(), 2, 2);
}

void OrchestratorDragStrip::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // An ignored press is offered to the item beneath; an accepted one makes the strip receive the
    // moves and the release.
    if (event->button() != Qt::LeftButton) return event->ignore();
    m_origin = event->scenePos();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void OrchestratorDragStrip::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    // The card must lie on the board for a drag to mean anything.
    if (!m_origin || !parentItem() || !scene()) return;
    // Scene points are needed because the strip travels with the card, which would shift local
    // ones. A press at x 100 followed by moves to 130 and 145 gives steps of 30 and 15.
    const QPointF at = event->scenePos();
    const QPointF delta = at - *m_origin;
    m_origin = at;
    if (onDrag && !delta.isNull()) onDrag(delta);
}

void OrchestratorDragStrip::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setCursor(Qt::OpenHandCursor);
    const bool pressed = m_origin.has_value();
    // Cleared before the callback, so dragging() is already false inside it.
    m_origin.reset();
    if (pressed && onDragEnded) onDragEnded();
}

}  // namespace mirvel
