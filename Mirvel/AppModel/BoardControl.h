#pragma once

#include "CobaltineKit/Board/BoardGesture.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

class QUndoStack;

namespace mirvel {

class ConsoleCardHandle;
class TeamFrameHandle;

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

    // ---- Cards and frames on the board (a board without cards ignores them)

    // The part of the board the viewport shows, in board points.
    virtual QRectF visibleRect() const { return {}; }
    // Appends a mounted card to the board's card list, on the canvas when `shown`.
    virtual void addCard(ConsoleCardHandle* card, bool shown) { (void)card, (void)shown; }
    // Forgets the card and takes it off the canvas.
    virtual void removeCard(ConsoleCardHandle* card) { (void)card; }
    // Shows exactly these of the listed cards on the canvas.
    virtual void showCards(const QList<ConsoleCardHandle*>& shown) { (void)shown; }
    // Selects the card (none: nothing) and raises it.
    virtual void selectCard(ConsoleCardHandle* card) { (void)card; }
    // Gives the card's terminal the keyboard.
    virtual void focusCard(ConsoleCardHandle* card) { (void)card; }
    virtual void refreshFocusIcons() {}
    // Brings all of a new card's frame (board points) into view with the least camera move, zooming out only
    // where it does not fit.
    virtual void reveal(const QRectF& frame) { (void)frame; }
    // Puts a team frame on the canvas, below every card.
    virtual void addTeamFrame(TeamFrameHandle* frame) { (void)frame; }

    // ---- Camera moves and the board's own keyboard (a board without a view ignores them)

    // The viewport's size in screen points.
    virtual QSizeF viewportSize() const { return {}; }
    virtual double minMagnification() const { return 0.1; }
    // Sets the zoom about the centre, then centres the view on a board point; reports the camera change.
    virtual void setCamera(double zoom, const QPointF& center) { (void)zoom, (void)center; }
    // The board frames of the cards on the canvas, in the board's card order.
    virtual QList<QRectF> shownCardFrames() const { return {}; }
    // Whether the board is on screen in a window.
    virtual bool isInWindow() const { return false; }
    // Whether some card's terminal has the keyboard.
    virtual bool terminalHasKeyboard() const { return false; }
    // Gives the keyboard to the board itself (out of every terminal) and refreshes the cards' focus icons.
    virtual void focusBoard() {}
    // The board stops taking keyboard and mouse events (the practice board, when it ends).
    virtual void removeMonitors() {}

    // ---- Layout commands (a board without a camera or cards ignores them)

    // Clamped to the board's zoom range, keeping the board point at the centre.
    virtual void setZoom(double magnification) { (void)magnification; }
    // Scrolls so that `point` lies at the centre, as far as the board allows.
    virtual void center(const QPointF& point) { (void)point; }
    // The selected card, and the card whose terminal has the keyboard; none for either.
    virtual ConsoleCardHandle* selectedCard() const { return nullptr; }
    virtual ConsoleCardHandle* focusedCard() const { return nullptr; }
    // The undo stack of the window the board lies in; none outside a window or in a window without one.
    virtual QUndoStack* undoStack() const { return nullptr; }

    // ---- Orchestrators

    // Offered every press on a console card first; true swallows it (no selection, no focus). Link mode.
    virtual void setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) { (void)callback; }
};

}  // namespace mirvel
