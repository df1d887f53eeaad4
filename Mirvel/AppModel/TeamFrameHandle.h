#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>

namespace mirvel {

// The team menu's entries, in menu order.
enum class TeamMenuAction { rename, addClaude, addCodex, fit, pause, resume, ungroup, close };

// The model's hold on the frame drawn round one team's cards on the board (Teams/ implements it). The model
// creates one per team of the active workspace, keeps it in `FleetState::teamFrames` and sets its callbacks.
// Main thread.
class TeamFrameHandle {
public:
    virtual ~TeamFrameHandle() = default;

    // The team colour (border, tint and dot) and the header text, also the frame's and chip's accessible name.
    virtual void configure(const QColor& colour, const QString& header) = 0;
    // The header alone, when a member's state changes.
    virtual void setHeader(const QString& header) = 0;
    virtual QString header() const = 0;

    // The frame in board points.
    virtual QRectF boardFrame() const = 0;
    virtual void setBoardFrame(const QRectF& frame) = 0;
    // Whether it lies on the board now.
    virtual bool isOnBoard() const = 0;
    // Takes it off the board and deletes it.
    virtual void removeFromBoard() = 0;

    // Each drag step of the chip, the pointer's movement since the previous step in board points.
    virtual void setOnDrag(std::function<void(QPointF)> callback) = 0;
    // A press on the chip that moved was released.
    virtual void setOnDragEnded(std::function<void()> callback) = 0;
    virtual void setOnMenu(std::function<void(TeamMenuAction)> callback) = 0;
    // A press on the chip released without moving, or an accessibility press.
    virtual void setOnChipClick(std::function<void()> callback) = 0;
    // The outline's width: 1.5 normally, 3 while the team is linked to the orchestrator in link mode.
    virtual void setBorderWidth(qreal width) = 0;
};

}  // namespace mirvel
