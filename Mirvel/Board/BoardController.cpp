#include "Mirvel/Board/BoardController.h"

#include "Mirvel/Board/BoardScrollView.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace mirvel {

BoardController::BoardController(ThemeStore& theme, QObject* parent)
    : QObject(parent), m_view(new BoardScrollView(theme)) {
    m_view->onEmptyClick = [this] { select(nullptr); };
    m_view->onWindowWillChange = [this] { rememberFocus(); };
    m_view->onWindowChange = [this] { boardWindowChanged(); };
    // Only what takes keys takes the keyboard: a press on a title bar or a frame leaves it where it is, and the
    // board's view takes it itself on a press on empty board.
    m_view->canvas()->setStickyFocus(true);
    // Clicks, keys, windows and the model all move the keyboard: the icons follow wherever it lands.
    connect(qApp, &QApplication::focusChanged, this, [this] { refreshFocusIcons(); });
    // A focus item that goes away may be mid-destruction (a card deleted on the scene): refresh once it is gone.
    connect(m_view->canvas(), &QGraphicsScene::focusItemChanged, this, [this](QGraphicsItem* focus) {
        if (focus)
            refreshFocusIcons();
        else
            QMetaObject::invokeMethod(this, &BoardController::refreshFocusIcons, Qt::QueuedConnection);
    });
    installMonitors();
}

BoardController::~BoardController() {
    removeMonitors();
    // Deleting the view moves the keyboard and clears the scene: nothing of that concerns a controller going away.
    disconnect(qApp, nullptr, this, nullptr);
    if (m_view) {
        disconnect(m_view->canvas(), nullptr, this, nullptr);
        m_view->onEmptyClick = nullptr;
        m_view->onWindowWillChange = nullptr;
        m_view->onWindowChange = nullptr;
        delete m_view.data();
    }
}

BoardController::CardRef BoardController::refOf(BoardCard* card) {
    return card ? CardRef(card->boardObject(), card) : CardRef();
}

bool BoardController::isOnCanvas(BoardCard* card) const {
    if (!card || !m_view) return false;
    const QGraphicsObject* object = card->boardObject();
    return object && object->scene() == m_view->canvas();
}

// Cards --------------------------------------------------------------------------------------------------------

QList<BoardCard*> BoardController::cards() const {
    QList<BoardCard*> live;
    live.reserve(m_cards.size());
    for (const CardRef& ref : m_cards)
        if (BoardCard* card = ref.get()) live.append(card);
    return live;
}

void BoardController::appendCard(BoardCard* card, bool shown) {
    if (!card || !m_view ||
        std::any_of(m_cards.cbegin(), m_cards.cend(), [card](const CardRef& r) { return r.get() == card; }))
        return;
    m_cards.append(refOf(card));
    if (shown && !card->boardObject()->scene()) m_view->canvas()->addItem(card->boardObject());
}

void BoardController::select(BoardCard* card) {
    if (BoardCard* old = m_selected.get()) old->setCardSelected(false);
    m_selected = refOf(card);
    if (!card) return;
    card->setCardSelected(true);
    raise(card);
}

void BoardController::raise(BoardCard* card) {
    if (!isOnCanvas(card)) return;
    QGraphicsObject* object = card->boardObject();
    // Only cards and orchestrator cards stack among themselves; frames stay below them all.
    qreal top = -std::numeric_limits<qreal>::infinity();
    for (QGraphicsItem* item : m_view->canvas()->items(Qt::AscendingOrder)) {
        if (item->parentItem() || item == object) continue;
        const BoardItem* board = BoardItem::of(item);
        if (!board || board->boardItemKind() == BoardItem::Kind::teamFrame) continue;
        top = std::max(top, item->zValue());
    }
    // Equal values stack by insertion, so only a strictly higher one is surely on top. Changing the value
    // leaves the scene's focus item alone.
    if (object->zValue() <= top) object->setZValue(top + 1);
}

void BoardController::removeCard(BoardCard* card) {
    if (!card) return;
    m_cards.removeIf([card](const CardRef& r) { return r.get() == card || !r; });
    if (m_selected.get() == card) m_selected = CardRef();
    if (m_focusedBeforeLeaving.get() == card) m_focusedBeforeLeaving = CardRef();
    if (m_lastFocused.get() == card) m_lastFocused = CardRef();
    const auto latched = m_wheelLatch.latched();
    if (latched && latched->kind == WheelRoute::Kind::terminal && latched->card.get() == card) m_wheelLatch.reset();
    if (isOnCanvas(card)) m_view->canvas()->removeItem(card->boardObject());
}

void BoardController::showCards(const QList<BoardCard*>& shown) {
    if (!m_view) return;
    m_wheelLatch.reset();
    QGraphicsScene* canvas = m_view->canvas();
    for (const CardRef& ref : m_cards) {
        BoardCard* card = ref.get();
        if (card && !shown.contains(card) && isOnCanvas(card)) canvas->removeItem(card->boardObject());
    }
    for (BoardCard* card : shown)
        if (card && !card->boardObject()->scene()) canvas->addItem(card->boardObject());
}

BoardCard* BoardController::cardAt(const QPointF& windowPoint) const {
    if (!m_view) return nullptr;
    const QTransform toScene = m_view->viewportTransform().inverted();
    const QPointF point = toScene.map(viewportPoint(windowPoint));
    const auto hits = m_view->canvas()->items(point, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder,
                                              m_view->viewportTransform());
    for (QGraphicsItem* item : hits) {
        if (item->parentItem() || !item->isVisible()) continue;
        BoardItem* board = BoardItem::of(item);
        if (board && board->boardItemKind() == BoardItem::Kind::teamFrame) continue;
        const QRectF frame = board ? board->boardFrame() : item->sceneBoundingRect();
        if (!frame.contains(point)) continue;
        return board ? dynamic_cast<BoardCard*>(board) : nullptr;
    }
    return nullptr;
}

// Focus --------------------------------------------------------------------------------------------------------

BoardCard* BoardController::focusedCard() const {
    // As a plain widget: a view being deleted by its window still reports focus changes.
    const QWidget* view = m_view.data();
    if (!view || !view->hasFocus()) return nullptr;
    QGraphicsItem* focus = m_view->canvas()->focusItem();
    if (!focus) return nullptr;
    BoardCard* card = dynamic_cast<BoardCard*>(BoardItem::owning(focus));
    if (!card) return nullptr;
    const QGraphicsItem* terminal = card->terminalItem();
    if (!terminal || (terminal != focus && !terminal->isAncestorOf(focus))) return nullptr;
    const bool listed =
        std::any_of(m_cards.cbegin(), m_cards.cend(), [card](const CardRef& r) { return r.get() == card; });
    return listed ? card : nullptr;
}

void BoardController::refreshFocusIcons() {
    BoardCard* focused = focusedCard();
    // A window that hides or loses the activation takes the keyboard from everything at once: that is no choice
    // of the user's, so the card that had it is kept for when the board comes back.
    if (focused)
        m_lastFocused = refOf(focused);
    else if (const QWidget* view = m_view.data(); view && view->isActiveWindow() && QApplication::focusWidget())
        m_lastFocused = CardRef();
    for (const CardRef& ref : m_cards)
        if (BoardCard* card = ref.get()) card->setFocusIconVisible(card == focused);
}

void BoardController::focusTerminal(BoardCard* card) {
    if (!m_view || !card || !isOnCanvas(card)) return;
    m_view->setFocus(Qt::OtherFocusReason);
    if (QGraphicsItem* terminal = card->terminalItem()) terminal->setFocus(Qt::OtherFocusReason);
    refreshFocusIcons();
}

void BoardController::focusBoard() {
    if (!m_view) return;
    QGraphicsScene* canvas = m_view->canvas();
    if (QGraphicsItem* focus = canvas->focusItem()) focus->clearFocus();
    canvas->setFocusItem(nullptr);
    m_view->setFocus(Qt::OtherFocusReason);
    refreshFocusIcons();
}

// The board leaves sight (hidden, or on its way to another window): the first time, remember whose terminal had
// the keyboard. Hiding a window takes its keyboard before its widgets hear of it, so this is the card that had it
// last.
void BoardController::rememberFocus() {
    if (m_away) return;
    m_away = true;
    BoardCard* focused = focusedCard();
    m_focusedBeforeLeaving = focused ? refOf(focused) : m_lastFocused;
}

void BoardController::boardWindowChanged() {
    m_wheelLatch.reset();
    m_spaceHeld = false;
    m_spacePanning = false;
    m_spacePanLast.reset();
    if (!m_view || !m_view->isVisible() || !m_away) return;
    m_away = false;
    const CardRef card = std::exchange(m_focusedBeforeLeaving, CardRef());
    // After the window has settled its own focus.
    QTimer::singleShot(0, this, [this, card] { restoreFocus(card); });
}

void BoardController::restoreFocus(const CardRef& ref) {
    if (!m_view || !m_view->isVisible()) return;
    BoardCard* card = ref.get();
    if (card && isOnCanvas(card)) {
        select(card);
        focusTerminal(card);
        return;
    }
    if (focusedCard()) return;
    focusBoard();
}

}  // namespace mirvel
