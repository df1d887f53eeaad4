#pragma once

#include <QGraphicsProxyWidget>

namespace mirvel {

// Widget content placed on the board inside a board item (the body of an orchestrator card). Presses on its
// controls and text fields reach them directly; a press anywhere else is the hosting item's, so the card can
// be selected and dragged by its body; a hidden one takes nothing. Never used for terminals, which are items of
// their own. Main thread.
class BoardHostedWidget : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    explicit BoardHostedWidget(QGraphicsItem* parent = nullptr);

    // Whether a press at `position` (item coordinates) belongs to the hosted content.
    bool reachesContent(const QPointF& position) const;
    // Buttons, sliders, boxes, text fields and text views, and labels whose text the mouse can select.
    static bool isInteractive(const QWidget* widget);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
};

}  // namespace mirvel
