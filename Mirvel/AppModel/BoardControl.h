#pragma once

#include "CobaltineKit/Board/BoardGesture.h"

#include <QPointF>
#include <QRectF>

#include <functional>

class QUndoStack;

namespace mirvel {

class ConsoleCardHandle;

// The model's hold on the board on screen (the board controller implements it; Shell/ builds the board and
// hands it to the model). The model reads the camera and installs the board's callbacks, replacing earlier
// ones. Main thread.
class BoardControl {
public:
    virtual ~BoardControl() = default;

    // The zoom, 1 = 100 %.
    virtual double magnification() const = 0;
    // The board point at the centre of what the board shows.
    virtual QPointF centerPoint() const = 0;

    // After every camera change, the program's as well as the user's.
    virtual void setOnCameraChange(std::function<void()> callback) = 0;
    // The user's own pan and zoom steps only.
    virtual void setOnUserGesture(std::function<void(cobaltine::BoardGesture)> callback) = 0;
    // Typing into a card's terminal (printable keys, Return, Backspace).
    virtual void setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) = 0;

    // ---- Layout commands (a board without a camera or cards ignores them)

    // The part of the board the viewport shows, in board points.
    virtual QRectF visibleRect() const { return {}; }
    // Clamped to the board's zoom range, keeping the board point at the centre.
    virtual void setZoom(double magnification) { (void)magnification; }
    // Scrolls so that `point` lies at the centre, as far as the board allows.
    virtual void center(const QPointF& point) { (void)point; }
    // The selected card, and the card whose terminal has the keyboard; none for either.
    virtual ConsoleCardHandle* selectedCard() const { return nullptr; }
    virtual ConsoleCardHandle* focusedCard() const { return nullptr; }
    // The undo stack of the window the board lies in; none outside a window or in a window without one.
    virtual QUndoStack* undoStack() const { return nullptr; }
};

}  // namespace mirvel
