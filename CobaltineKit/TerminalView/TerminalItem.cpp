#include "CobaltineKit/TerminalView/TerminalItem.h"

#include "CobaltineKit/TerminalView/TerminalFindBar.h"
#include "CobaltineKit/TerminalView/TerminalRefreshQueue.h"

#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QGraphicsSceneEvent>
#include <QGraphicsView>

#include <cmath>
#include <utility>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

namespace cobaltine {

namespace {

TerminalSurface::Mouse mouseOf(const QGraphicsSceneMouseEvent& event) {
    return {event.pos(), event.button(), event.buttons(), event.modifiers()};
}

}  // namespace

TerminalItem::TerminalItem(const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle,
                           QGraphicsItem* parent)
    : QGraphicsObject(parent), m_surface(new TerminalSurface(*this, font, scrollbackLines, cursorStyle, this)) {
    setFlags(ItemIsFocusable | ItemAcceptsInputMethod | ItemUsesExtendedStyleOption);
    setAcceptHoverEvents(true);
    setCursor(Qt::IBeamCursor);
    connect(m_surface, &TerminalSurface::input, this, &TerminalItem::input);
    connect(m_surface, &TerminalSurface::gridSizeChanged, this, &TerminalItem::gridSizeChanged);
}

TerminalItem::~TerminalItem() {
    delete m_findBar.data();
    delete m_surface;
}

void TerminalItem::setSize(const QSizeF& size) {
    if (size == m_surface->size()) return;
    prepareGeometryChange();
    m_surface->setSize(size);
    placeFindBar();
}

QRectF TerminalItem::boundingRect() const { return QRectF(QPointF(0, 0), m_surface->size()); }

namespace {

// Pictures are drawn for the device: at 1× when shown at or below their size, else at the next half step up;
// so far out that the painter draws colour bars, small enough to hold them.
// Rows a picture is redrawn by at a time, within the refresh queue's budget.
constexpr int kBandRows = 2;

qreal snapshotScaleFor(qreal scale) {
    if (scale < TerminalPainter::detailScale) return TerminalItem::thumbnailScale;
    return scale <= 1 ? 1.0 : std::min(8.0, std::ceil(scale * 2) / 2);
}

}  // namespace

// With focus, the cells are drawn as they are. Otherwise the item shows its picture, which is redrawn where
// output changed it, later and within the refresh queue's budget: a moving camera only scales pictures and
// never waits on fifty terminals' rows.
void TerminalItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const QTransform& device = painter->deviceTransform();
    const qreal scale = std::hypot(device.m11(), device.m12());
    const bool wasFocused = m_direct;
    m_direct = hasFocus();
    m_zoomedOut = scale < 1 && !m_direct;
    if (m_direct) {
        painter->setClipRect(option->exposedRect, Qt::IntersectClip);
        m_surface->paint(*painter, boundingRect());
    } else {
        const bool moving = m_motion.note(scale);
        m_wantedScale = snapshotScaleFor(scale);
        // While the zoom moves, a picture keeps its resolution unless it is too coarse to read: fifty pictures
        // drawn anew at each step would stall the board.
        if (moving && !m_snapshot.isNull() && m_snapshotScale * 2 >= m_wantedScale) m_wantedScale = m_snapshotScale;
        // The first picture, one for a new size, or the first after the focus left is drawn at once where it
        // fits in the frame's budget: the item would show nothing, or something long gone, meanwhile. Past it,
        // the queue draws it in a later frame.
        const bool unusable = m_snapshot.isNull() || m_snapshotSize != m_surface->size().toSize();
        TerminalRefreshQueue& queue = TerminalRefreshQueue::instance();
        if ((unusable || wasFocused) && queue.hasBudget(queue.wholePictureCost())) {
            QElapsedTimer cost;
            cost.start();
            drawSnapshot(0);
            queue.spendOnWholePicture(cost.nsecsElapsed());
        } else if (unusable || snapshotIsStale() || m_snapshotScale != m_wantedScale) {
            queueSnapshot();
        }
        if (m_snapshot.isNull() || m_snapshotSize != m_surface->size().toSize()) {
            painter->fillRect(boundingRect(), m_surface->painter().background(m_surface->engine()));
        } else {
            painter->setRenderHint(QPainter::SmoothPixmapTransform,
                                   !moving && std::abs(scale - m_snapshotScale) > 1e-3);
            painter->drawImage(QRectF(QPointF(0, 0), QSizeF(m_snapshotSize)), m_snapshot);
        }
    }
    if (m_findBar && m_findBar->isVisible()) placeFindBar();
}

bool TerminalItem::refreshSnapshot(qint64 budgetNanoseconds) {
    const bool done = drawSnapshot(budgetNanoseconds);
    update();
    return done;
}

bool TerminalItem::drawSnapshot(qint64 budgetNanoseconds) {
    QElapsedTimer timer;
    timer.start();
    const QSize size = m_surface->size().toSize();
    if (size.isEmpty()) return true;
    // The margin past the last whole cell changes only with the background; filling its thin strip on every
    // redraw costs more than the rows beside it.
    const QColor background = m_surface->painter().background(m_surface->engine());
    if (background != m_snapshotBackground) {
        m_dirtyAll = true;
        m_pendingTop = 0;
    }
    m_snapshotBackground = background;
    if (m_snapshot.isNull() || m_snapshotScale != m_wantedScale || m_snapshotSize != size) {
        const QSize pixels = (QSizeF(size) * m_wantedScale).toSize().expandedTo(QSize(1, 1));
        if (m_pending.isNull() || m_pendingScale != m_wantedScale || m_pending.size() != pixels) {
            m_pending = QImage(pixels, QImage::Format_RGB32);
            m_pendingScale = m_wantedScale;
            m_pendingTop = 0;
        }
        // Whatever changed before this band is in it; what changes from now is redrawn once it is shown.
        if (m_pendingTop == 0) {
            m_dirty = QRectF();
            m_dirtyAll = false;
        }
        QRectF rest(0, m_pendingTop, size.width(), size.height() - m_pendingTop);
        const bool whole = drawBands(m_pending, rest, budgetNanoseconds, timer);
        m_pendingTop = rest.top();
        if (!whole) return false;
        m_snapshot = std::exchange(m_pending, QImage());
        m_snapshotScale = m_pendingScale;
        m_snapshotSize = size;
        m_pendingTop = 0;
        if (!m_dirtyAll && m_dirty.isEmpty()) return true;
        if (budgetNanoseconds > 0 && timer.nsecsElapsed() >= budgetNanoseconds) return false;
    }
    const TerminalPainter& cells = m_surface->painter();
    const QRectF grid(0, 0, m_surface->engine().cols() * cells.cellWidth(),
                      m_surface->engine().rows() * cells.cellHeight());
    QRectF area = m_dirtyAll ? QRectF(QPointF(0, 0), QSizeF(size)) : m_dirty.intersected(grid).toAlignedRect();
    m_dirtyAll = false;
    const bool done = area.isEmpty() || drawBands(m_snapshot, area, budgetNanoseconds, timer);
    m_dirty = done ? QRectF() : area;
    return done;
}

bool TerminalItem::drawBands(QImage& image, QRectF& area, qint64 budgetNanoseconds, const QElapsedTimer& timer) {
    const QSize size = m_surface->size().toSize();
    QPainter picture(&image);
    // The painter reads the scale from the transform: rows for the device, or colour bars far out.
    picture.scale(qreal(image.width()) / size.width(), qreal(image.height()) / size.height());
    const qreal band = kBandRows * m_surface->painter().cellHeight();
    while (!area.isEmpty()) {
        // Bands fall on whole rows, so each row is drawn in one of them.
        const qreal bottom = std::min(area.bottom(), (std::floor(area.top() / band) + 1) * band);
        picture.setClipRect(QRectF(area.left(), area.top(), area.width(), bottom - area.top()));
        m_surface->paint(picture, QRectF(QPointF(0, 0), QSizeF(size)));
        area.setTop(bottom);
        if (budgetNanoseconds > 0 && timer.nsecsElapsed() >= budgetNanoseconds) break;
    }
    return area.isEmpty();
}

bool TerminalItem::showsSnapshot() const { return !m_direct && !hasFocus(); }

// Only pictures on screen are redrawn; one off the viewport stays stale until it is shown again.
void TerminalItem::queueSnapshot() {
    if (isOnScreen()) TerminalRefreshQueue::instance().add(this);
}

void TerminalItem::repaintArea(const QRectF& area) {
    if (area.isNull())
        m_dirtyAll = true;
    else
        m_dirty |= area;
    if (showsSnapshot())
        queueSnapshot();
    else if (area.isNull())
        update();
    else
        update(area);
}

int TerminalItem::frameMilliseconds() const {
    return m_zoomedOut ? zoomedOutFrameMilliseconds : TerminalSurface::frameMilliseconds;
}

bool TerminalItem::hasKeyboardFocus() const { return hasFocus(); }

bool TerminalItem::isOnScreen() const {
    if (!isVisible() || !scene()) return false;
    const QRectF mine = sceneBoundingRect();
    for (QGraphicsView* view : scene()->views()) {
        if (!view->isVisible()) continue;
        if (view->mapToScene(view->viewport()->rect()).boundingRect().intersects(mine)) return true;
    }
    return false;
}

QGraphicsView* TerminalItem::boardView() const {
    if (!scene()) return nullptr;
    QGraphicsView* first = nullptr;
    for (QGraphicsView* view : scene()->views()) {
        if (!view->isVisible()) continue;
        if (view->hasFocus() || view->viewport()->hasFocus()) return view;
        if (!first) first = view;
    }
    return first;
}

QWidget* TerminalItem::questionParent() const { return boardView(); }

// Keys.

bool TerminalItem::sceneEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // The terminal's keys reach it before the application's shortcuts; the application's own keys do not.
        if (m_surface->takesShortcut(*static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        // Tab and Backtab too: they belong to the program, not to the scene's focus chain.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    default: return QGraphicsObject::sceneEvent(event);
    }
}

void TerminalItem::keyPressEvent(QKeyEvent* event) { event->setAccepted(m_surface->keyPress(*event)); }

void TerminalItem::inputMethodEvent(QInputMethodEvent* event) {
    m_surface->inputMethod(*event);
    event->accept();
}

QVariant TerminalItem::inputMethodQuery(Qt::InputMethodQuery query) const {
    const QVariant answer = m_surface->inputMethodQuery(query);
    return answer.isValid() ? answer : QGraphicsObject::inputMethodQuery(query);
}

// Mouse and wheel.

void TerminalItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    m_surface->mousePress(mouseOf(*event));
    event->accept();
}

void TerminalItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
    m_surface->mouseDoubleClick(mouseOf(*event));
    event->accept();
}

void TerminalItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) { m_surface->mouseMove(mouseOf(*event)); }

void TerminalItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) { m_surface->mouseRelease(mouseOf(*event)); }

void TerminalItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
    m_surface->mouseMove({event->pos(), Qt::NoButton, Qt::NoButton, event->modifiers()});
}

void TerminalItem::wheelEvent(QGraphicsSceneWheelEvent* event) {
    const QPoint delta = event->orientation() == Qt::Vertical ? QPoint(0, event->delta()) : QPoint(event->delta(), 0);
    m_surface->wheel(event->pos(), delta, event->modifiers());
    event->accept();
}

void TerminalItem::focusInEvent(QFocusEvent* event) {
    QGraphicsObject::focusInEvent(event);
    m_surface->focusChanged();
}

void TerminalItem::focusOutEvent(QFocusEvent* event) {
    QGraphicsObject::focusOutEvent(event);
    m_surface->focusChanged();
}

// Find.

TerminalFindBar* TerminalItem::findBar() const { return m_findBar; }

void TerminalItem::showFindBar() {
    QGraphicsView* view = boardView();
    if (!view) return;
    if (m_findBar && m_findBar->parentWidget() != view->viewport()) delete m_findBar.data();
    if (!m_findBar) {
        m_findBar = new TerminalFindBar(*m_surface, view->viewport());
        m_findBar->onClosed = [this] {
            if (QGraphicsView* shown = boardView()) shown->setFocus();
            setFocus();
        };
    }
    placeFindBar();
    m_findBar->open();
}

void TerminalItem::placeFindBar() {
    if (!m_findBar || !m_findBar->parentWidget()) return;
    QGraphicsView* view = boardView();
    if (!view || m_findBar->parentWidget() != view->viewport()) return;
    const QPoint corner = view->mapFromScene(mapToScene(QPointF(size().width(), 0)));
    const QRect area = view->viewport()->rect();
    QPoint at(corner.x() - m_findBar->width() - 8, corner.y() + 8);
    at.setX(std::clamp(at.x(), 0, std::max(0, area.width() - m_findBar->width())));
    at.setY(std::clamp(at.y(), 0, std::max(0, area.height() - m_findBar->height())));
    if (m_findBar->pos() != at) m_findBar->move(at);
}

}  // namespace cobaltine
