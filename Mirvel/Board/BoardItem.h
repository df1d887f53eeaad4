#pragma once

#include <QRectF>

class QGraphicsItem;
class QGraphicsObject;

namespace mirvel {

// What every item that lies on the board's scene is: a console card, a team frame or an orchestrator card. The
// board controller walks the scene by this interface to find the card under the pointer and to keep frames
// below cards. Main thread.
class BoardItem {
public:
    enum class Kind { consoleCard, teamFrame, orchestratorCard };

    virtual ~BoardItem() = default;

    virtual Kind boardItemKind() const = 0;
    // The item itself, on the scene.
    virtual QGraphicsObject* boardObject() = 0;
    // Its frame in board points: the item's own rect, without any hit margin it reaches beyond it.
    virtual QRectF boardFrame() const = 0;

    // The board item `item` is, or null for anything else (a child part of an item, a decoration).
    static BoardItem* of(QGraphicsItem* item);
    // The board item `item` belongs to: itself or its topmost ancestor; null when that is no board item.
    static BoardItem* owning(QGraphicsItem* item);
};

// Stacking on the board: team frames lie below every card; cards and orchestrator cards rise above one another
// as they are selected.
inline constexpr double boardFrameLayer = -1;

}  // namespace mirvel
