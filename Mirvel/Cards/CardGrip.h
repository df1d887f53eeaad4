#pragma once

#include <QGraphicsItem>

#include <optional>

namespace mirvel {

class ConsoleCardView;

// A console card's hit area, its topmost child: it holds exactly the points where the card's hit rules give
// the card itself a corner handle or the grab band below the title bar (zoomed-out corner squares reach beyond
// the card, the band into the terminal), and hands the press there to that handle or to the title bar. Every
// other point, controls first, falls through to the card's children. Its bounds grow with half the zoomed
// handle side; the card announces the change. Main thread.
class CardGrip : public QGraphicsItem {
public:
    explicit CardGrip(ConsoleCardView& card);

    // Before the card's size, zoom or selection changes what the area covers.
    void geometryWillChange() { prepareGeometryChange(); }

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF& point) const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    ConsoleCardView& m_card;
    std::optional<int> m_handle;  // the press went to this handle
    bool m_titleBand = false;     // the press went to the title bar
};

}  // namespace mirvel
