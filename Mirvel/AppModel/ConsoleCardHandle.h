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

    // The frame in board points.
    virtual QRectF boardFrame() const { return {}; }
    virtual void setBoardFrame(const QRectF& frame) { (void)frame; }
    // Whether it lies on the board's canvas now.
    virtual bool isOnBoard() const { return false; }
};

}  // namespace mirvel
