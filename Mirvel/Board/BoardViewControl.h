#pragma once

#include "Mirvel/AppModel/BoardControl.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace mirvel {

class BoardController;
class BoardScrollView;

// Hands the board to the application model: the camera it reads, the callbacks it installs and, with a board
// controller, the cards and team frames it puts on the board. Typing is reported by the controller, or by whoever
// routes keys to the cards through `reportUserTyped`. A child of the view; main thread.
class BoardViewControl : public QObject, public BoardControl {
    Q_OBJECT
public:
    // The camera only: card operations do nothing.
    explicit BoardViewControl(BoardScrollView* view);
    // The whole board: the controller's scroll view, cards and typing.
    explicit BoardViewControl(BoardController* controller);

    BoardScrollView* view() const { return m_view.data(); }
    BoardController* controller() const;

    double magnification() const override;
    QPointF centerPoint() const override;
    void setOnCameraChange(std::function<void()> callback) override;
    void setOnUserGesture(std::function<void(cobaltine::BoardGesture)> callback) override;
    void setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) override;
    QRectF visibleRect() const override;
    void addCard(ConsoleCardHandle* card, bool shown) override;
    void removeCard(ConsoleCardHandle* card) override;
    void showCards(const QList<ConsoleCardHandle*>& shown) override;
    void selectCard(ConsoleCardHandle* card) override;
    void focusCard(ConsoleCardHandle* card) override;
    void refreshFocusIcons() override;
    void reveal(const QRectF& frame) override;
    void addTeamFrame(TeamFrameHandle* frame) override;
    void setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) override;

    void reportUserTyped(ConsoleCardHandle* card);

    // Camera moves and the board's keyboard (BoardViewControlCamera.cpp).
    QSizeF viewportSize() const override;
    double minMagnification() const override;
    void setCamera(double zoom, const QPointF& center) override;
    QList<QRectF> shownCardFrames() const override;
    bool isInWindow() const override;
    bool terminalHasKeyboard() const override;
    void focusBoard() override;
    void removeMonitors() override;

    // ---- Layout commands. The selection comes from the board's controller, when there is one.
    void setZoom(double magnification) override;
    void center(const QPointF& point) override;
    ConsoleCardHandle* selectedCard() const override;
    ConsoleCardHandle* focusedCard() const override;
    // The undo stack the board's window holds as a direct child.
    QUndoStack* undoStack() const override;

private:
    QPointer<BoardScrollView> m_view;
    QPointer<BoardController> m_controller;
    std::function<void(ConsoleCardHandle*)> m_onUserTyped;
};

}  // namespace mirvel
