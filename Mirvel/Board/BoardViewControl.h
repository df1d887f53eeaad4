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
    // With the controller that decides what clicks on cards do (link mode takes them through it).
    BoardViewControl(BoardController* controller, BoardScrollView* view);

    BoardScrollView* view() const { return m_view.data(); }

    double magnification() const override;
    QPointF centerPoint() const override;
    void setOnCameraChange(std::function<void()> callback) override;
    void setOnUserGesture(std::function<void(cobaltine::BoardGesture)> callback) override;
    void setOnUserTyped(std::function<void(ConsoleCardHandle*)> callback) override;
    std::optional<QRectF> visibleRect() const override;
    void reveal(const QRectF& frame) override;
    void setOnCardClickIntercept(std::function<bool(ConsoleCardHandle*)> callback) override;

    void reportUserTyped(ConsoleCardHandle* card);

private:
    QPointer<BoardScrollView> m_view;
    QPointer<BoardController> m_controller;
    std::function<void(ConsoleCardHandle*)> m_onUserTyped;
};

}  // namespace mirvel
