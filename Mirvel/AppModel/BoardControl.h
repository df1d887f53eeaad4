#pragma once

#include "CobaltineKit/Board/BoardGesture.h"

#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>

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

    // ---- Orchestrators (a board without these places cards near its centre and takes no link clicks)

    // The part of the board on screen, in board points; none when nothing shows it.
    virtual std::optional<QRectF> visibleRect() const { return std::nullopt; }
    // Brings a new card's title band into view.
    virtual void reveal(const QRectF& frame) { (void)frame; }
    // Offered every press on a console card first; true swallows it (no selection, no focus). Link mode.
    virtual void setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) { (void)callback; }
};

}  // namespace mirvel
