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

    // ---- Layout commands
    // Clamped to the board's zoom range, keeping the board point at the centre.
    virtual void setZoom(double magnification) = 0;
    // Scrolls so that `point` lies at the centre, as far as the board allows.
    virtual void center(const QPointF& point) = 0;
    // The part of the board the view shows, in board points.
    virtual QRectF visibleRect() const = 0;
    // The smallest zoom the board allows.
    virtual double minMagnification() const = 0;
    // The selected card, and the card whose terminal (or title field) has the keyboard; none for either.
    virtual ConsoleCardHandle* selectedCard() const = 0;
    virtual ConsoleCardHandle* focusedCard() const = 0;
    // The undo stack of the window the board lies in; none outside a window or in a window without one.
    virtual QUndoStack* undoStack() const = 0;
};

}  // namespace mirvel
