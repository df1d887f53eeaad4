#pragma once

#include "CobaltineKit/TerminalView/ScaleMotion.h"
#include "CobaltineKit/TerminalView/TerminalSurface.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGraphicsObject>
#include <QImage>
#include <QPointer>

#include <memory>

class QGraphicsView;

namespace cobaltine {

class TerminalFindBar;

// The terminal as a board item: a front of a TerminalSurface (which it owns) that paints through the painter
// into its rect at any zoom, and takes focus, keys, input-method text, the mouse and the wheel. Its size is
// in board points, so the grid follows the card and never the zoom. Off the viewport it paints nothing. Unless
// it has focus, it shows a picture of the terminal that the TerminalRefreshQueue redraws where output changed
// it, so a moving board only scales pictures; while the zoom moves they keep their resolution and are scaled
// without filtering, and are drawn anew for the zoom once it holds still. The find field opens as a small
// widget over the board view's viewport, at the item's top right. GUI thread.
class TerminalItem : public QGraphicsObject, private TerminalSurface::Front {
    Q_OBJECT
public:
    // Frames of an unfocused terminal shown smaller than its size: small text needs no more.
    static constexpr int zoomedOutFrameMilliseconds = 100;
    // The scale of the picture shown while the board is so far out that the painter draws colour bars.
    static constexpr qreal thumbnailScale = 0.4;

private:
    // First: made before anything that refers into it.
    TerminalSurface* m_surface;  // a child: gone with the item

public:
    TerminalItem(const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle,
                 QGraphicsItem* parent = nullptr);
    ~TerminalItem() override;

    TerminalSurface& surface() { return *m_surface; }
    TerminalEngine& engine() { return m_surface->engine(); }
    TerminalPainter& painter() { return m_surface->painter(); }
    std::shared_ptr<TerminalOutputSink> outputSink() const { return m_surface->outputSink(); }

    // The terminal's rect from (0, 0), in board points.
    void setSize(const QSizeF& size);
    QSizeF size() const { return m_surface->size(); }
    // The application's keys (the shortcut table's): never typed into the terminal, never overridden.
    void setApplicationKeys(const QList<QKeySequence>& keys) { m_surface->setApplicationKeys(keys); }

    void showFindBar();
    TerminalFindBar* findBar() const;
    // The view that shows the item: the focused one, else the first visible one.
    QGraphicsView* boardView() const;

    // Redraws what changed of the picture, at the scale the board last showed it, and repaints the item. With a
    // budget, stops in whole bands of rows once it is spent (one band at least); returns whether the picture is
    // whole and current.
    bool refreshSnapshot(qint64 budgetNanoseconds = 0);
    // Whether the picture waits for output or a new scale.
    bool snapshotIsStale() const { return m_dirtyAll || !m_dirty.isEmpty() || !m_pending.isNull(); }
    // Device pixels per point of the picture.
    qreal snapshotScale() const { return m_snapshotScale; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void input(const QByteArray& bytes);
    void gridSizeChanged(int cols, int rows);

protected:
    bool sceneEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // TerminalSurface::Front
    void repaintArea(const QRectF& area) override;
    void changedOffScreen() override { m_dirtyAll = true; }
    bool hasKeyboardFocus() const override;
    bool isOnScreen() const override;
    void setPointerShape(Qt::CursorShape shape) override { setCursor(QCursor(shape)); }
    void openFind() override { showFindBar(); }
    QWidget* questionParent() const override;
    int frameMilliseconds() const override;

    // Keeps the open find field at the item's top right as the board moves.
    void placeFindBar();

    QPointer<TerminalFindBar> m_findBar;
    // Whether the last paint came from the picture rather than the cells.
    bool showsSnapshot() const;
    void queueSnapshot();
    // See refreshSnapshot; 0: no budget.
    bool drawSnapshot(qint64 budgetNanoseconds);
    // Draws `area` (points) of `image` band by band until the budget is spent; `area` keeps what is left.
    bool drawBands(QImage& image, QRectF& area, qint64 budgetNanoseconds, const QElapsedTimer& timer);

    // The terminal as last drawn for an unfocused paint, at `m_snapshotScale` device pixels per point, and
    // what changed since (item coordinates).
    QImage m_snapshot;
    qreal m_snapshotScale = 1;
    QSize m_snapshotSize;  // in points
    QColor m_snapshotBackground;
    qreal m_wantedScale = 1;  // the scale the board shows the item at now
    // A picture for a new scale, drawn band by band beside the one shown until it is whole: a frame never pays
    // for a whole picture, which the first time at a scale can take longer than a frame.
    QImage m_pending;
    qreal m_pendingScale = 1;
    qreal m_pendingTop = 0;  // in points: what is drawn of it so far
    QRectF m_dirty;
    bool m_dirtyAll = true;
    bool m_zoomedOut = false;
    bool m_direct = false;  // the last paint drew the cells (it had focus)
    // Whether the board's zoom is moving: the picture is then scaled coarsely and keeps its resolution.
    ScaleMotion m_motion{[this] { update(); }};
};

}  // namespace cobaltine
