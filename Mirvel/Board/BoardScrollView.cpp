/*
 * Shows the scene through a camera made of the view's scale and its two hidden scroll bars, while
 * m_center keeps the exact middle point that whole-pixel bars cannot hold. Every zoom sets the
 * scale first and scrolls second, because the bars' ranges depend on the scale. During these steps
 * m_quiet is raised, so scrollContentsBy does not adopt a half-finished position, and the calling
 * method reports the change itself. Dragging empty board feeds the same pan that the controller
 * uses, and the background is painted in scene coordinates, so it follows the camera.
 */
#include "Mirvel/Board/BoardScrollView.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/BoardCamera.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace mirvel {

using namespace cobaltine;

BoardScrollView::BoardScrollView(ThemeStore& theme, QWidget* parent)
    : QGraphicsView(parent), m_theme(theme), m_canvas(new QGraphicsScene(BoardBounds::rect(), this)) {
    setScene(m_canvas);
    // Hidden bars still hold the camera's position; scrollToCenter sets their values.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    // The camera is ours: Qt anchors nothing by itself.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setDragMode(QGraphicsView::NoDrag);
    setCacheMode(QGraphicsView::CacheNone);
    setBackgroundBrush(Qt::NoBrush);
    // The window may be see-through: the background is painted with its own alpha, never over a fill.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::ClickFocus);
    // Screen readers (and outside tests) find the board by its name.
    setAccessibleName(QStringLiteral("Board"));
    // center below halves the viewport to place its point, so a size has to be set first.
    resize(1200, 800);
    m_theme.registerCanvas(viewport());
    center(QPointF(0, 0));
}

BoardScrollView::~BoardScrollView() {
    // The items go while the view is still whole: a hosted widget's window closes as it goes, and the board's
    // monitors look at the events that sends.
    m_canvas->clear();
}

// setScale applies the same factor to both axes without rotation, so one matrix entry is the zoom.
qreal BoardScrollView::magnification() const { return transform().m11(); }

QPointF BoardScrollView::centerPoint() const {
    return viewportTransform().inverted().map(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
}

QRectF BoardScrollView::visibleRect() const {
    return viewportTransform().inverted().mapRect(QRectF(viewport()->rect()));
}

// A new scale can shift the scroll bars and leave the view off m_center, so callers follow this
// with scrollToCenter.
void BoardScrollView::setScale(qreal value) {
    ++m_quiet;
    setTransform(QTransform::fromScale(value, value));
    --m_quiet;
}

// Returns whether a bar moved, not whether the point was reached. A bar's value is the scaled
// coordinate minus half the viewport: x = 100 at zoom 2 in a viewport 1200 wide gives 200 - 600 =
// -400, then clamped to the bar's range near the board's edge.
bool BoardScrollView::scrollToCenter(const QPointF& point) {
    const qreal m = magnification();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    const int before[2] = {h->value(), v->value()};
    const auto wanted = [m](qreal coordinate, int side, const QScrollBar* bar) {
        const qreal value = std::round(coordinate * m - side / 2.0);
        // Converting NaN or infinity to int is undefined, so such a coordinate leaves its bar
        // alone.
        if (!std::isfinite(value)) return bar->value();
        return int(std::clamp(value, qreal(bar->minimum()), qreal(bar->maximum())));
    };
    ++m_quiet;
    h->setValue(wanted(point.x(), viewport()->width(), h));
    v->setValue(wanted(point.y(), viewport()->height(), v));
    --m_quiet;
    // Within a pixel the asked-for point is kept exactly, so zooming and resizing never drift.
    const QPointF actual = centerPoint();
    // One screen pixel in board points: at zoom 0.5 that is 2, so a rounding miss of 0.8 keeps the
    // asked-for point, while a larger miss at the edge stores the real centre.
    const qreal pixel = 1 / std::max(m, minMagnification);
    const bool reached = std::abs(actual.x() - point.x()) <= pixel && std::abs(actual.y() - point.y()) <= pixel;
    m_center = reached ? point : actual;
    return h->value() != before[0] || v->value() != before[1];
}

void BoardScrollView::cameraChanged() {
    viewport()->update();
    if (onCameraChange) onCameraChange();
}

void BoardScrollView::center(const QPointF& point) {
    if (scrollToCenter(point)) cameraChanged();
}

// Infinity clamps to a limit, but NaN would pass through clamp into the transform. No gesture is
// reported here, so the key handler does that itself.
void BoardScrollView::setZoom(qreal value) {
    if (std::isnan(value)) return;
    const QPointF keep = m_center;
    setScale(std::clamp(value, minMagnification, maxMagnification));
    scrollToCenter(keep);
    cameraChanged();
}

void BoardScrollView::pan(const QPointF& delta) {
    const qreal m = magnification();
    const QPointF origin = visibleRect().topLeft();
    // Window deltas of the camera math grow upward; the viewport's grow downward.
    const QPointF moved = BoardCamera::panOrigin(origin, QPointF(delta.x(), -delta.y()), m);
    // Only the shift is added to the exact m_center; taking the centre from the bars would lose a
    // fraction of a pixel at each step. The gesture is reported even when the edge stops the
    // movement.
    center(m_center + (moved - origin));
    if (onUserGesture) onUserGesture(BoardGesture::pan);
}

void BoardScrollView::zoomAbout(qreal factor, const QPointF& viewportPoint) {
    if (!std::isfinite(factor) || factor <= 0) return;
    // The anchor must be mapped before setScale, while the viewport point still means the board
    // point the user sees under it.
    const QPointF anchor = viewportTransform().inverted().map(viewportPoint);
    const qreal old = magnification();
    const qreal next = std::clamp(factor * old, minMagnification, maxMagnification);
    // At a zoom limit this returns without reporting a gesture; handlePinch compares the zoom
    // before and after and reports it instead.
    if (next == old) return;
    const QPointF before = m_center;
    setScale(next);
    scrollToCenter(BoardCamera::centerAfterZoom(before, anchor, old, magnification()));
    cameraChanged();
    if (onUserGesture) onUserGesture(BoardGesture::zoom);
}

// An empty result leaves the camera as it is. No user gesture is reported, since the move comes
// from the program.
void BoardScrollView::reveal(const QRectF& card) {
    const auto move = BoardCamera::revealWhole(card, centerPoint(), QSizeF(viewport()->size()), m_insets,
                                               magnification(), minMagnification);
    if (!move) return;
    setScale(std::clamp(move->zoom, minMagnification, maxMagnification));
    scrollToCenter(move->center);
    cameraChanged();
}

// drawBackground reads the theme and preferences at each paint, so a repaint is enough.
void BoardScrollView::applyTheme() { viewport()->update(); }

qreal BoardScrollView::markSpacing(qreal zoom) {
    // A zoom that is no number or not above zero paints as the farthest one.
    const qreal z = zoom > 0 && std::isfinite(zoom) ? zoom : minMagnification;
    // Doubling keeps the remaining marks on places they already had. With a first spacing of 20, a
    // gap of 10 and zoom 0.2, the gaps on screen are 4, 8 and 16, so the spacing becomes 80. A
    // zoom above zero ensures that the loop ends.
    qreal spacing = firstMarkSpacing;
    while (spacing * z < minMarkGap) spacing *= 2;
    return spacing;
}

void BoardScrollView::paintBackground(QPainter& painter, const QRectF& exposed, qreal zoom, const BoardPrefs& board,
                                      const ThemePalette& chrome) {
    painter.save();
    // Replaces what lies below, so that a see-through window shows the desktop, not an old frame.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(exposed, themeColor(chrome.canvas, 1 - std::clamp(board.transparency, 0.0, 1.0)));
    if (board.background == BoardBackground::plain || !exposed.isValid()) {
        painter.restore();
        return;
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const qreal z = zoom > 0 && std::isfinite(zoom) ? zoom : minMagnification;
    const qreal s = markSpacing(z);
    // Marks sit at multiples of s shifted by the offset, whatever part is exposed, so separately
    // repainted strips line up. With s = 40, offset 100 and left = 30, floor(130 / 40) = 3 gives
    // 120 - 100 = 20, the last mark at or before the edge. A right edge of 130 then gives
    // floor(110 / 40) + 1 = 3 columns: 20, 60 and 100.
    const qreal firstX = s * std::floor((exposed.left() + boardCanvasOffset) / s) - boardCanvasOffset;
    const qreal firstY = s * std::floor((exposed.top() + boardCanvasOffset) / s) - boardCanvasOffset;
    const int columns = int(std::floor((exposed.right() - firstX) / s)) + 1;
    const int rows = int(std::floor((exposed.bottom() - firstY) / s)) + 1;
    QList<QRectF> marks;
    if (board.background == BoardBackground::grid) {
        // Dividing by the zoom keeps lines one pixel thick up to zoom 2; beyond that the minimum
        // of 0.5 board points lets them grow, to 2 pixels at zoom 4.
        const qreal t = std::max(1 / z, 0.5);
        marks.reserve(columns + rows);
        for (int i = 0; i < columns; ++i)
            marks.append(QRectF(firstX + i * s - t / 2, exposed.top(), t, exposed.height()));
        for (int j = 0; j < rows; ++j) marks.append(QRectF(exposed.left(), firstY + j * s - t / 2, exposed.width(), t));
    } else {
        // Dots stay 1.5 pixels wide up to zoom 1.5, then grow with the board.
        const qreal e = std::max(1.5 / z, 1.0);
        marks.reserve(qsizetype(columns) * rows);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                marks.append(QRectF(firstX + i * s - e / 2, firstY + j * s - e / 2, e, e));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(themeColor(chrome.gridDot));
    painter.drawRects(marks.constData(), int(marks.size()));
    painter.restore();
}

void BoardScrollView::drawBackground(QPainter* painter, const QRectF& rect) {
    paintBackground(*painter, rect, magnification(), m_theme.prefs().board, m_theme.resolved().chrome);
}

void BoardScrollView::mousePressEvent(QMouseEvent* event) {
    // The scene gets the press first; whether an item accepted it decides if a board drag may
    // start.
    QGraphicsView::mousePressEvent(event);
    // Taken by a card, a frame or another item: not empty board.
    if (event->isAccepted() || event->button() != Qt::LeftButton) return;
    event->accept();
    m_lastDragPoint = event->position();
    if (onEmptyClick) onEmptyClick();
    // isBoardSpace accepts the focused view only while the scene has no focus item, so this lets
    // Space pan after a click on empty board.
    m_canvas->setFocusItem(nullptr);
    setFocus(Qt::MouseFocusReason);
}

void BoardScrollView::mouseMoveEvent(QMouseEvent* event) {
    // A stored point means a board drag is under way; without one the move belongs to the scene's
    // items.
    if (!m_lastDragPoint) {
        QGraphicsView::mouseMoveEvent(event);
        return;
    }
    const QPointF location = event->position();
    pan(location - *m_lastDragPoint);
    // The hand is set on movement, so a plain click never shows it.
    viewport()->setCursor(Qt::ClosedHandCursor);
    m_lastDragPoint = location;
    event->accept();
}

void BoardScrollView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_lastDragPoint) {
        QGraphicsView::mouseReleaseEvent(event);
        return;
    }
    m_lastDragPoint.reset();
    viewport()->setCursor(Qt::ArrowCursor);
    event->accept();
}

void BoardScrollView::resizeEvent(QResizeEvent* event) {
    // What the user looked at stays in the middle.
    const QPointF keep = m_center;
    ++m_quiet;
    QGraphicsView::resizeEvent(event);
    --m_quiet;
    if (scrollToCenter(keep)) cameraChanged();
}

void BoardScrollView::scrollContentsBy(int dx, int dy) {
    QGraphicsView::scrollContentsBy(dx, dy);
    // A scroll that no camera method started is taken as the new centre.
    if (m_quiet) return;
    m_center = centerPoint();
    cameraChanged();
}

bool BoardScrollView::event(QEvent* event) {
    // The first callback runs while the view still has its old parent, the second once the new one
    // is in place.
    if (event->type() == QEvent::ParentAboutToChange && onWindowWillChange) onWindowWillChange();
    const bool handled = QGraphicsView::event(event);
    if (event->type() == QEvent::ParentChange && onWindowChange) onWindowChange();
    return handled;
}

}  // namespace mirvel
