// The board controller's monitors: one application event filter for wheel, pinch, mouse and keys.
#include "Mirvel/Board/BoardController.h"

#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/BoardShortcut.h"
#include "CobaltineKit/Board/TypingFilter.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/Board/BoardScrollView.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <utility>

namespace mirvel {

using namespace cobaltine;

namespace {

constexpr Qt::KeyboardModifiers examinedModifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// Qt's phases as the latch knows them: momentum is a phase of its own in Qt, a second axis in the latch.
std::pair<WheelPhase, WheelPhase> phasesOf(Qt::ScrollPhase phase) {
    switch (phase) {
    case Qt::ScrollBegin: return {WheelPhase::began, WheelPhase::none};
    case Qt::ScrollUpdate: return {WheelPhase::changed, WheelPhase::none};
    case Qt::ScrollEnd: return {WheelPhase::ended, WheelPhase::none};
    case Qt::ScrollMomentum: return {WheelPhase::none, WheelPhase::changed};
    case Qt::NoScrollPhase: break;
    }
    return {WheelPhase::none, WheelPhase::none};
}

}  // namespace

void BoardController::installMonitors() {
    if (m_monitorsInstalled) return;
    qApp->installEventFilter(this);
    m_monitorsInstalled = true;
}

void BoardController::removeMonitors() {
    if (!m_monitorsInstalled) return;
    if (qApp) qApp->removeEventFilter(this);
    m_monitorsInstalled = false;
}

QWidget* BoardController::boardWindowWidget() const { return m_view ? m_view->window() : nullptr; }

QWindow* BoardController::boardWindow() const {
    const QWidget* top = boardWindowWidget();
    return top ? top->windowHandle() : nullptr;
}

QPointF BoardController::viewportPoint(const QPointF& windowPoint) const {
    return m_view->viewport()->mapFrom(boardWindowWidget(), windowPoint);
}

// False over the top bar, panels and anything else that covers the board; pop-ups and menus are other windows.
bool BoardController::isOverBoard(const QPointF& windowPoint) const {
    const QWidget* hit = boardWindowWidget()->childAt(windowPoint.toPoint());
    return hit && (hit == m_view || m_view->isAncestorOf(hit));
}

bool BoardController::boardHasKeyboard() const { return m_view && m_view->hasFocus(); }

bool BoardController::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel:
    case QEvent::NativeGesture:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: break;
    case QEvent::WindowDeactivate:
        // The cursor stays as it is: the window that takes over sets its own.
        if (m_view && watched == m_view->window()) resetSpacePan();
        return false;
    case QEvent::Hide:
        if (m_view && watched == m_view.data()) rememberFocus();
        return false;
    case QEvent::Show:
        if (m_view && watched == m_view.data()) boardWindowChanged();
        return false;
    default: return false;
    }
    // An input event reaches its window first, which hands it on to a widget as a new event: acting at the
    // window acts once per event.
    if (!watched->isWindowType() || !m_view) return false;
    const bool ours = watched == boardWindow();
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (ours) return routeWheel(wheel);
        // A gesture that moved on to another window is over for the board.
        if (wheel->phase() != Qt::NoScrollPhase) m_wheelLatch.reset();
        return false;
    }
    case QEvent::NativeGesture: return ours && handlePinch(static_cast<QNativeGestureEvent*>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease: return ours && handleKey(static_cast<QKeyEvent*>(event));
    case QEvent::ShortcutOverride: return ours && handleShortcutOverride(static_cast<QKeyEvent*>(event));
    default: return handleMouse(watched, static_cast<QMouseEvent*>(event));
    }
}

// Wheel ---------------------------------------------------------------------------------------------------------

bool BoardController::routeWheel(QWheelEvent* event) {
    const auto [phase, momentum] = phasesOf(event->phase());
    const auto decide = [this, event] { return chooseWheelRoute(event); };
    WheelRoute route = m_wheelLatch.route(phase, momentum, decide);
    if (route.kind == WheelRoute::Kind::terminal && !isOnCanvas(route.card.get())) {
        // The card went away mid-gesture.
        m_wheelLatch.reset();
        route = m_wheelLatch.route(phase, momentum, decide);
    }
    switch (route.kind) {
    case WheelRoute::Kind::elsewhere: return false;
    case WheelRoute::Kind::board: panByWheel(event); return true;
    case WheelRoute::Kind::zoom:
        // A zoom gesture's momentum is swallowed with no effect.
        if (momentum == WheelPhase::none) zoomByWheel(event);
        return true;
    case WheelRoute::Kind::terminal: scrollTerminal(route.card.get(), event); return true;
    }
    return false;
}

BoardController::WheelRoute BoardController::chooseWheelRoute(const QWheelEvent* event) const {
    const QPointF at = event->position();
    if (!isOverBoard(at)) return {};
    if (event->modifiers() & Qt::ControlModifier) return {WheelRoute::Kind::zoom, {}};
    // Only a card whose terminal has the keyboard scrolls it; without one there is nothing to hit-test.
    if (BoardCard* focused = focusedCard(); focused && cardAt(at) == focused)
        return {WheelRoute::Kind::terminal, refOf(focused)};
    return {WheelRoute::Kind::board, {}};
}

void BoardController::panByWheel(const QWheelEvent* event) {
    QPointF delta = event->pixelDelta();
    if (delta.isNull()) {
        // Wheel notches scroll by lines, as the view's own scrolling would.
        const qreal line = m_view->verticalScrollBar()->singleStep() * QApplication::wheelScrollLines();
        delta = QPointF(event->angleDelta()) / 120.0 * line;
    }
    // Panning reports the gesture; a step that moves nothing is none.
    if (!delta.isNull()) m_view->pan(delta);
}

void BoardController::zoomByWheel(const QWheelEvent* event) {
    const bool precise = !event->pixelDelta().isNull();
    const qreal vertical = precise ? qreal(event->pixelDelta().y()) : event->angleDelta().y() / 120.0;
    const qreal factor = BoardCamera::zoomFactor(precise, event->inverted(), vertical);
    if (factor != 1) m_view->zoomAbout(factor, viewportPoint(event->position()));
}

// The terminal scrolls its own history wherever the pointer is now.
void BoardController::scrollTerminal(BoardCard* card, const QWheelEvent* event) {
    QGraphicsItem* terminal = card ? card->terminalItem() : nullptr;
    if (!terminal || terminal->scene() != m_view->canvas()) return;
    const QPointF scenePoint = m_view->viewportTransform().inverted().map(viewportPoint(event->position()));
    const bool horizontal = std::abs(event->angleDelta().x()) > std::abs(event->angleDelta().y());
    QGraphicsSceneWheelEvent wheel(QEvent::GraphicsSceneWheel);
    wheel.setWidget(m_view->viewport());
    wheel.setScenePos(scenePoint);
    wheel.setPos(terminal->mapFromScene(scenePoint));
    wheel.setScreenPos(event->globalPosition().toPoint());
    wheel.setButtons(event->buttons());
    wheel.setModifiers(event->modifiers());
    wheel.setDelta(horizontal ? event->angleDelta().x() : event->angleDelta().y());
    wheel.setPixelDelta(event->pixelDelta());
    wheel.setPhase(event->phase());
    wheel.setInverted(event->inverted());
    wheel.setOrientation(horizontal ? Qt::Horizontal : Qt::Vertical);
    wheel.setAccepted(false);
    m_view->canvas()->sendEvent(terminal, &wheel);
}

// Pinch ---------------------------------------------------------------------------------------------------------

bool BoardController::handlePinch(QNativeGestureEvent* event) {
    if (event->gestureType() != Qt::ZoomNativeGesture || !isOverBoard(event->position())) return false;
    const qreal amount = event->value();
    if (amount == 0 || !std::isfinite(amount)) return true;
    const qreal before = m_view->magnification();
    m_view->zoomAbout(1 + amount, viewportPoint(event->position()));
    // At a zoom limit nothing moved, but the user still made the gesture.
    if (m_view->magnification() == before && m_view->onUserGesture) m_view->onUserGesture(BoardGesture::zoom);
    return true;
}

// Mouse ---------------------------------------------------------------------------------------------------------

bool BoardController::handleMouse(QObject* watched, QMouseEvent* event) {
    const bool ours = watched == boardWindow();
    const QPointF at = event->position();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!ours || event->button() != Qt::LeftButton || !isOverBoard(at)) return false;
        if (m_spaceHeld) {
            // Over cards and frames too.
            m_spacePanning = true;
            m_spacePanLast = at;
            setViewportCursor(Qt::ClosedHandCursor);
            return true;
        }
        BoardCard* card = cardAt(at);
        if (!card) return false;
        if (onCardClickIntercept && onCardClickIntercept(card)) return true;
        const QPointF board = m_view->viewportTransform().inverted().map(viewportPoint(at));
        // Below the title bar: the body. The title bar handles its own clicks.
        if (board.y() - card->boardFrame().top() > titleBarHeight) {
            select(card);
            card->dismissNotice();
        }
        return false;
    }
    case QEvent::MouseMove:
        if (!m_spacePanning || !ours) return false;
        if (m_spacePanLast) m_view->pan(at - *m_spacePanLast);
        m_spacePanLast = at;
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_spacePanning || event->button() != Qt::LeftButton) return false;
        m_spacePanning = false;
        m_spacePanLast.reset();
        setViewportCursor(m_spaceHeld ? Qt::OpenHandCursor : Qt::ArrowCursor);
        return ours;
    default: return false;
    }
}

void BoardController::setViewportCursor(Qt::CursorShape shape) { m_view->viewport()->setCursor(shape); }

void BoardController::resetSpacePan() {
    m_spaceHeld = false;
    m_spacePanning = false;
    m_spacePanLast.reset();
}

// Keys ----------------------------------------------------------------------------------------------------------

// Plain Space while nothing on the board takes keys: no focus widget, the window itself, or the board's view
// without a focus item.
bool BoardController::isBoardSpace(const QKeyEvent* event) const {
    if (event->key() != Qt::Key_Space || (event->modifiers() & examinedModifiers)) return false;
    const QWidget* focus = QApplication::focusWidget();
    return !focus || focus == boardWindowWidget() || (focus == m_view && !m_view->canvas()->focusItem());
}

bool BoardController::handleKey(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & examinedModifiers;
    if (event->type() == QEvent::KeyRelease) {
        if (event->key() != Qt::Key_Space || !m_spaceHeld) return false;
        // Auto-repeat sends releases too; only the real one lets go of the hand.
        if (event->isAutoRepeat()) return true;
        m_spaceHeld = false;
        if (!m_spacePanning) setViewportCursor(Qt::ArrowCursor);
        return true;
    }
    if (event->key() == Qt::Key_Escape && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        focusBoard();
        return true;
    }
    if (BoardShortcut::isZoomIn(event->key(), event->modifiers())) {
        m_view->setZoom(m_view->magnification() * keyZoomStep);
        if (m_view->onUserGesture) m_view->onUserGesture(BoardGesture::zoom);
        return true;
    }
    if (BoardCard* card = focusedCard()) {
        const QString text = event->text();
        if (onUserTyped && TypingFilter::countsAsTyping(text.isEmpty() ? std::nullopt : std::optional<QString>(text),
                                                        event->modifiers()))
            onUserTyped(card);
        TerminalHost* host = card->terminalHost();
        return host && host->translateKeyDown(*event);
    }
    if (isBoardSpace(event) || (event->key() == Qt::Key_Space && m_spaceHeld && !modifiers)) {
        m_spaceHeld = true;
        if (!m_spacePanning) setViewportCursor(Qt::OpenHandCursor);
        return true;
    }
    return false;
}

// The board's own keys win over menu shortcuts, but only while the board has the keyboard.
bool BoardController::handleShortcutOverride(QKeyEvent* event) {
    if (!boardHasKeyboard()) return false;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & examinedModifiers;
    const bool boardKey = (event->key() == Qt::Key_Escape && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) ||
                          BoardShortcut::isZoomIn(event->key(), event->modifiers()) ||
                          (!focusedCard() && isBoardSpace(event));
    if (!boardKey) return false;
    event->accept();
    return true;
}

}  // namespace mirvel
