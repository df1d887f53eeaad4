#pragma once

#include <QRectF>

namespace mirvel {

// The model's hold on one console's card on the board (Cards/ implements it); kept in the console's slot
// through a ViewHandle, since the board's scene may delete the card first. Main thread.
class ConsoleCardHandle {
public:
    virtual ~ConsoleCardHandle() = default;

    // Hides the card's notice now, cancelling a pending hide.
    virtual void hideNotice() = 0;

    // ---- Layout: the card's frame in board points, and whether it lies on the board now (only the shown
    // workspace's cards do).
    virtual QRectF boardFrame() const = 0;
    virtual void setBoardFrame(const QRectF& frame) = 0;
    virtual bool isOnBoard() const = 0;
};

}  // namespace mirvel
