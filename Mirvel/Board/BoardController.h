#pragma once

#include "CobaltineKit/Board/WheelGestureLatch.h"
#include "Mirvel/AppModel/ViewHandle.h"
#include "Mirvel/Board/BoardCard.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QNativeGestureEvent;
class QWheelEvent;
class QWidget;
class QWindow;

namespace mirvel {

class BoardScrollView;
class ThemeStore;

// Decides what the user's mouse, touchpad and keyboard do on the board, and keeps its console cards and their
// selection. It owns the board's scroll view and watches every event of the application through one application
// event filter (its monitors), acting only on events that reach the board's window, at their first receiver:
// one scroll gesture goes whole to the board, to a zoom or to one card's terminal; Ctrl+wheel and pinch zoom about
// the pointer; Space held turns the pointer into a hand that drags the board even over cards; Ctrl+Shift+Escape
// takes the keyboard out of a terminal. The application model makes one and sets its callbacks. Main thread.
class BoardController : public QObject {
    Q_OBJECT
public:
    // A press this far below a card's top edge is in its body, not its title bar.
    static constexpr qreal titleBarHeight = 30;
    static constexpr qreal keyZoomStep = 1.25;

    explicit BoardController(ThemeStore& theme, QObject* parent = nullptr);
    ~BoardController() override;

    // Created with the controller and deleted with it, unless a parent widget deleted it first.
    BoardScrollView* scrollView() const { return m_view.data(); }

    // Every mounted card of every open workspace, in mounting order; only the shown workspace's lie on the canvas.
    QList<BoardCard*> cards() const;
    // Appends a mounted card, on the canvas when `shown`.
    void appendCard(BoardCard* card, bool shown = true);
    BoardCard* selectedCard() const { return m_selected.get(); }
    // Selects `card` (or none) and raises it above the other cards; the keyboard stays where it is.
    void select(BoardCard* card);
    // Forgets the card and takes it off the canvas; the caller owns it from then on.
    void removeCard(BoardCard* card);
    // Shows exactly these of the cards on the canvas (a workspace switch); the card list is not changed.
    void showCards(const QList<BoardCard*>& shown);
    // The topmost card under a point in the board window's coordinates; team frames are looked through, and
    // anything else on top (an orchestrator card) gives none.
    BoardCard* cardAt(const QPointF& windowPoint) const;
    // The card whose terminal has the keyboard, or none.
    BoardCard* focusedCard() const;
    // Shows each card's focus icon exactly while its terminal has the keyboard.
    void refreshFocusIcons();
    // Gives the card's terminal the keyboard (and the board's view the window's keyboard).
    void focusTerminal(BoardCard* card);
    // Takes the keyboard out of every terminal: the board itself has it.
    void focusBoard();

    void installMonitors();
    void removeMonitors();
    bool monitorsInstalled() const { return m_monitorsInstalled; }

    // The user typed into this card's terminal.
    std::function<void(BoardCard*)> onUserTyped;
    // A feature that wants card clicks (link mode); true means the click was consumed.
    std::function<bool(BoardCard*)> onCardClickIntercept;

    // Space state, for the views and tests that show it.
    bool spaceHeld() const { return m_spaceHeld; }
    bool spacePanning() const { return m_spacePanning; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using CardRef = ViewHandle<BoardCard>;
    struct WheelRoute {
        enum class Kind { elsewhere, board, zoom, terminal };
        Kind kind = Kind::elsewhere;
        CardRef card;
    };

    static CardRef refOf(BoardCard* card);
    bool isOnCanvas(BoardCard* card) const;
    void raise(BoardCard* card);

    QWidget* boardWindowWidget() const;
    QWindow* boardWindow() const;
    QPointF viewportPoint(const QPointF& windowPoint) const;
    bool isOverBoard(const QPointF& windowPoint) const;
    bool boardHasKeyboard() const;

    bool routeWheel(QWheelEvent* event);
    WheelRoute chooseWheelRoute(const QWheelEvent* event) const;
    void panByWheel(const QWheelEvent* event);
    void zoomByWheel(const QWheelEvent* event);
    void scrollTerminal(BoardCard* card, const QWheelEvent* event);
    bool handlePinch(QNativeGestureEvent* event);
    bool handleMouse(QObject* watched, QMouseEvent* event);
    bool handleKey(QKeyEvent* event);
    bool handleShortcutOverride(QKeyEvent* event);
    bool isBoardSpace(const QKeyEvent* event) const;
    void setViewportCursor(Qt::CursorShape shape);
    void resetSpacePan();

    void rememberFocus();
    void boardWindowChanged();
    void restoreFocus(const CardRef& card);

    QPointer<BoardScrollView> m_view;
    QList<CardRef> m_cards;
    CardRef m_selected;
    cobaltine::WheelGestureLatch<WheelRoute> m_wheelLatch;
    bool m_monitorsInstalled = false;
    bool m_spaceHeld = false;
    bool m_spacePanning = false;
    std::optional<QPointF> m_spacePanLast;
    // Set while the board is out of sight (hidden or between windows): the card whose terminal had the keyboard.
    bool m_away = false;
    CardRef m_focusedBeforeLeaving;
    // The card whose terminal had the keyboard last, kept while the window has none.
    CardRef m_lastFocused;
};

}  // namespace mirvel
