#pragma once

#include <QRectF>

#include <functional>

namespace mirvel {

// The model's hold on one orchestrator's card on the board (Orchestrator/ implements it). The model makes one
// per orchestrator of the active workspace through the card factory the shell installs, keeps it in
// `FleetState::orchestratorCards` and places it; the card reads everything else from the model. Main thread.
class OrchestratorCardHandle {
public:
    virtual ~OrchestratorCardHandle() = default;

    // The card's frame in board points.
    virtual QRectF boardFrame() const = 0;
    virtual void setBoardFrame(const QRectF& frame) = 0;
    // Whether it lies on the board now.
    virtual bool isOnBoard() const = 0;
    // Takes it off the board and deletes it.
    virtual void removeFromBoard() = 0;
    // The end of each move by the card's strip, with the new frame already fitted into the board.
    virtual void setOnMoved(std::function<void(const QRectF&)> callback) = 0;
};

}  // namespace mirvel
