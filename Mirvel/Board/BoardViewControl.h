#pragma once

#include "Mirvel/AppModel/BoardControl.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace mirvel {

class BoardController;
class BoardScrollView;

// Hands a board scroll view to the application model: the camera it reads and the callbacks it installs.
// Typing is reported by whoever routes keys to the cards, through `reportUserTyped`. A child of the view;
// main thread.
class BoardViewControl : public QObject, public BoardControl {
    Q_OBJECT
public:
    explicit BoardViewControl(BoardScrollView* view);

    BoardScrollView* view() const { return m_view.data(); }

    double magnification() const override;
    QPointF centerPoint() const override;
    void setOnCameraChange(std::function<void()> callback) override;
    void setOnUserGesture(std::function<void(cobaltine::BoardGesture)> callback) override;
    void setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) override;

    void reportUserTyped(ConsoleCardHandle* card);

    // ---- Layout commands. The selection and the keyboard come from the board's controller, when one is set.
    void setController(BoardController* controller);
    void setZoom(double magnification) override;
    void center(const QPointF& point) override;
    QRectF visibleRect() const override;
    ConsoleCardHandle* selectedCard() const override;
    ConsoleCardHandle* focusedCard() const override;
    // The undo stack the board's window holds as a direct child.
    QUndoStack* undoStack() const override;

private:
    QPointer<BoardScrollView> m_view;
    std::function<void(ConsoleCardHandle*)> m_onUserTyped;
    QPointer<BoardController> m_controller;
};

}  // namespace mirvel
