#pragma once

#include "CobaltineKit/TerminalHost/ThemeApplier.h"
#include "Mirvel/AppModel/OrchestratorCardHandle.h"
#include "Mirvel/Board/BoardItem.h"

#include <QColor>
#include <QGraphicsObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QUuid>

#include <functional>
#include <optional>

namespace mirvel {

class AppModel;
class BoardHostedWidget;
class OrchestratorCardBody;
class OrchestratorDragStrip;

// One orchestrator on the board: a rounded card at the orchestrator's frame (board points) with a drag strip on
// top and the body (members, log, input line) hosted below it. Only the strip moves the card; a press on the
// body that misses its controls is the card's. It keeps no orchestrator state: the body reads the model and
// calls its operations. The model makes the cards through the shell's factory and removes them. Main thread.
class OrchestratorCardView : public QGraphicsObject,
                             public BoardItem,
                             public OrchestratorCardHandle,
                             public cobaltine::ThemeAware {
    Q_OBJECT
public:
    static constexpr qreal stripHeight = 26;
    static constexpr qreal cornerRadius = 16;

    OrchestratorCardView(AppModel& model, const QUuid& orchestrator, QGraphicsItem* parent = nullptr);
    ~OrchestratorCardView() override;

    QUuid orchestratorId() const { return m_orchestrator; }
    OrchestratorDragStrip* strip() const { return m_strip; }
    BoardHostedWidget* host() const { return m_host; }
    OrchestratorCardBody* body() const { return m_body; }
    QColor borderColour() const { return m_border; }

    std::function<void(const QRectF&)> onMoved;

    // OrchestratorCardHandle
    QRectF boardFrame() const override { return QRectF(pos(), m_size); }
    void setBoardFrame(const QRectF& frame) override;
    bool isOnBoard() const override { return scene() != nullptr; }
    void removeFromBoard() override;
    void setOnMoved(std::function<void(const QRectF&)> callback) override { onMoved = std::move(callback); }

    // BoardItem
    Kind boardItemKind() const override { return Kind::orchestratorCard; }
    QGraphicsObject* boardObject() override { return this; }

    // ThemeAware: card fill, accent border at 0.6, the strip's grip and the body's colours.
    void applyTheme() override;

    QRectF boundingRect() const override { return QRectF(QPointF(), m_size); }
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The strip's moves: by `delta` board points, unsnapped; then fitted into the board and reported.
    void dragBy(const QPointF& delta);
    void dragEnded();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;

private:
    void layoutParts();

    QUuid m_orchestrator;
    QSizeF m_size{360, 420};
    QColor m_fill;
    QColor m_border;
    OrchestratorDragStrip* m_strip = nullptr;
    BoardHostedWidget* m_host = nullptr;
    OrchestratorCardBody* m_body = nullptr;
};

// The strip along the card's top: a grip bar, and the only handle that moves the card. Main thread.
class OrchestratorDragStrip : public QGraphicsObject {
    Q_OBJECT
public:
    explicit OrchestratorDragStrip(QGraphicsItem* parent);

    // Each drag step, the pointer's movement since the previous step in board points.
    std::function<void(QPointF)> onDrag;
    // The press that started a drag (or a click) was released.
    std::function<void()> onDragEnded;

    void setWidth(qreal width);
    void setGripColour(const QColor& colour);
    QColor gripColour() const { return m_grip; }
    // Where the grip bar lies, in the strip's coordinates.
    QRectF gripRect() const;
    bool dragging() const { return m_origin.has_value(); }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    qreal m_width = 0;
    QColor m_grip;
    std::optional<QPointF> m_origin;  // scene point of the press or of the previous step
};

}  // namespace mirvel
