#pragma once

#include "CobaltineKit/Board/ResizeHandle.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QColor>
#include <QGraphicsObject>

#include <functional>
#include <optional>

namespace mirvel {

// One corner handle of the selected card: a white dot with an accent ring, centred on its corner. A press on
// it, or on the larger corner square the card's hit area gives it when the board is zoomed out, begins a
// resize; each drag step reports the pointer's movement in board points. Main thread.
class ResizeHandleView : public QGraphicsObject, public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr qreal side = 12;

    explicit ResizeHandleView(cobaltine::ResizeHandle handle, QGraphicsItem* parent = nullptr);

    cobaltine::ResizeHandle handle() const { return m_handle; }
    void applyTheme() override;

    // The press, its drag steps and its release, at board points.
    void pressAt(QPointF boardPoint);
    void dragTo(QPointF boardPoint);
    void release();

    std::function<void()> onBegan;
    std::function<void(QPointF delta)> onDrag;
    std::function<void()> onEnded;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    cobaltine::ResizeHandle m_handle;
    QColor m_border;
    std::optional<QPointF> m_last;
    bool m_dragged = false;
};

}  // namespace mirvel
