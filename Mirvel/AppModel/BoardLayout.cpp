// The board's layout commands: Arrange in Grid and Match Selected Size, and their undo and redo on the window's
// undo stack.

#include "Mirvel/AppModel/BoardLayout.h"

#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/BoardGrid.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "CobaltineKit/Records/BoardRect.h"
#include "CobaltineKit/Store/DebouncedSaver.h"
#include "Mirvel/AppModel/BoardControl.h"
#include "Mirvel/AppModel/ConsoleCardHandle.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/OpenProject.h"

#include <QApplication>
#include <QPointer>
#include <QUndoCommand>
#include <QUndoStack>

namespace mirvel {

using namespace cobaltine;

namespace {

// One layout change on the undo stack. The change is made before the command is pushed, so its first redo
// (run by the push itself) does nothing. A state that can't be brought back any more (its workspace or all its
// consoles gone) makes the command obsolete, and the stack drops it.
class ArrangeCommand : public QUndoCommand {
public:
    // `restore` is the layout before the change and `redo` the one after it. Both are kept as
    // values, so later moves on the board don't alter them.
    ArrangeCommand(BoardLayout* layout, ArrangeState restore, ArrangeState redo, const QString& name)
        : QUndoCommand(name), m_layout(layout), m_restore(std::move(restore)), m_redo(std::move(redo)) {}

    void undo() override {
        if (!m_layout || !m_layout->applyArrangeState(m_restore)) setObsolete(true);
    }
    void redo() override {
        // QUndoStack::push() calls redo() at once. Without this flag the push would apply frames
        // and camera a second time, just after finishLayout() had set them.
        if (m_pushing) {
            m_pushing = false;
            return;
        }
        if (!m_layout || !m_layout->applyArrangeState(m_redo)) setObsolete(true);
    }

private:
    // The stack belongs to the window and may outlive the layout object; the pointer then reads
    // null and the command turns obsolete instead of calling into it.
    QPointer<BoardLayout> m_layout;
    const ArrangeState m_restore;
    const ArrangeState m_redo;
    bool m_pushing = true;
};

// Keeps the order of `cards`, so an index that BoardGrid::rows() returns for these frames is also
// valid in `cards`.
QList<QRectF> framesOf(const QList<QPair<QUuid, QRectF>>& cards) {
    QList<QRectF> frames;
    frames.reserve(cards.size());
    for (const auto& card : cards) frames.append(card.second);
    return frames;
}

// Keyed by console id, because an undo may come after consoles have closed and list positions
// would no longer match.
std::map<QUuid, QRectF> mapOf(const QList<QPair<QUuid, QRectF>>& cards) {
    std::map<QUuid, QRectF> frames;
    for (const auto& card : cards) frames[card.first] = card.second;
    return frames;
}

}  // namespace

BoardLayout::BoardLayout(OpenProject& project, ConsoleSlots& slots, Calls calls)
    : m_project(project), m_slots(slots), m_calls(std::move(calls)) {}

// Follows the order of the slots, not the places on the board; finishLayout() sorts by reading
// order. Cards of tabs that aren't shown are off the canvas and so left out.
QList<QPair<QUuid, QRectF>> BoardLayout::cardsOnBoard() const {
    QList<QPair<QUuid, QRectF>> cards;
    for (const auto& [id, slot] : m_slots) {
        const ConsoleCardHandle* card = slot.card.get();
        if (card && card->isOnBoard()) cards.append({id, card->boardFrame()});
    }
    return cards;
}

// The frames come from the caller, but zoom and centre are read from the board at the moment of
// the call. So the "before" state must be taken ahead of any camera move and the "after" state
// once the camera has settled.
std::optional<ArrangeState> BoardLayout::currentArrangeState(const std::map<QUuid, QRectF>& frames) const {
    const BoardControl* board = boardControl();
    if (!board || !m_project.activeWorkspaceId()) return std::nullopt;
    return ArrangeState{*m_project.activeWorkspaceId(), frames, board->magnification(), board->centerPoint()};
}

void BoardLayout::arrangeInGrid() {
    BoardControl* board = boardControl();
    if (!m_project.activeWorkspaceId() || !board) return;
    const QList<QPair<QUuid, QRectF>> cards = cardsOnBoard();
    if (cards.isEmpty()) return;
    // Taken before setZoom() below, or undo would bring back 100 % instead of the user's zoom. It
    // holds a value, as board and active workspace were checked above; finishLayout() gets it
    // dereferenced.
    const std::optional<ArrangeState> before = currentArrangeState(mapOf(cards));

    // The selected card sets the size; else the card that has the keyboard; else the cards fill the view.
    std::optional<QSizeF> anchor;
    // The first match wins, so the selected card goes before the focused one. A candidate counts
    // only when it is among the cards being arranged; a selected card that isn't on the board
    // leaves the choice to the focused one.
    for (ConsoleCardHandle* candidate : {board->selectedCard(), board->focusedCard()}) {
        if (anchor || !candidate) continue;
        for (const auto& [id, frame] : cards) {
            const auto slot = m_slots.find(id);
            if (slot != m_slots.end() && slot->second.card.get() == candidate) anchor = frame.size();
        }
    }

    // Must come before the usable area is measured, since that is in board points and depends on
    // the zoom: a view 1000 points wide shows 2000 board points at 50 % but 1000 at 100 %.
    board->setZoom(1.0);
    const QRectF usable =
        BoardCamera::usableRect(board->visibleRect(), ChromeInsets::mainWindow(), board->magnification());
    const int count = int(cards.size());
    // With an anchor, the cards take its size; without one, the size follows from the number of
    // cards and the usable area.
    const QList<QRectF> targets = anchor ? BoardGrid::arrange(count, *anchor, usable) : BoardGrid::tile(count, usable);
    finishLayout(*before, cards, targets, QStringLiteral("Arrange in Grid"));
}

void BoardLayout::matchSelectedSize() {
    BoardControl* board = boardControl();
    // Where arrangeInGrid() just returns, this command beeps, for want of a board, a selected card
    // on it or cards to lay out.
    if (!m_project.activeWorkspaceId() || !board) return m_calls.beep();
    ConsoleCardHandle* selected = board->selectedCard();
    if (!selected || !selected->isOnBoard()) return m_calls.beep();
    const QList<QPair<QUuid, QRectF>> cards = cardsOnBoard();
    if (cards.isEmpty()) return m_calls.beep();
    const std::optional<ArrangeState> before = currentArrangeState(mapOf(cards));

    // The rows start at the top-left corner of the first card in reading order, so that corner
    // stays put while the sizes change.
    const QList<int> order = BoardGrid::rows(framesOf(cards));
    const QRectF first = cards.at(order.constFirst()).second;
    // The zoom is left alone here, so the area is measured at the current one. Only its size is
    // handed on, as the origin comes from the first card.
    const QRectF usable =
        BoardCamera::usableRect(board->visibleRect(), ChromeInsets::mainWindow(), board->magnification());
    const QList<QRectF> targets =
        BoardGrid::arrangeFromOrigin(int(cards.size()), selected->boardFrame().size(), first.topLeft(), usable.size());
    finishLayout(*before, cards, targets, QStringLiteral("Match Selected Size"));
}

// The i-th card in reading order takes the i-th target; the camera moves only when the result is not in view.
void BoardLayout::finishLayout(const ArrangeState& before, const QList<QPair<QUuid, QRectF>>& cards,
                               const QList<QRectF>& targets, const QString& name) {
    BoardControl* board = boardControl();
    // Worked out from the old frames. If the list holds a right-hand card and then a left-hand one
    // in the same row, the order is 1, 0, and the left-hand card gets the first target.
    const QList<int> order = BoardGrid::rows(framesOf(cards));
    std::map<QUuid, QRectF> frames;
    QRectF all;
    // Bounded by both lists, so a target list shorter than the card list leaves the remaining
    // cards where they are.
    for (qsizetype i = 0; i < std::min(order.size(), targets.size()); ++i) {
        frames[cards.at(order.at(i)).first] = targets.at(i);
        all = all.isNull() ? targets.at(i) : all.united(targets.at(i));
    }
    applyFrames(frames);
    if (!board) return;
    const QRectF usable =
        BoardCamera::usableRect(board->visibleRect(), ChromeInsets::mainWindow(), board->magnification());
    // One card partly outside the usable area is enough to move the camera. The fit covers all
    // targets, not just the one that sticks out.
    if (!usable.contains(all)) m_calls.fitCamera(targets);
    // Taken after the possible fit, so redo brings back the camera that went with the new layout,
    // not only the frames.
    const std::optional<ArrangeState> after = currentArrangeState(frames);
    if (after) registerArrangeUndo(before, *after, name);
}

void BoardLayout::applyFrames(const std::map<QUuid, QRectF>& frames) {
    for (const auto& [id, rect] : frames) {
        const auto found = m_slots.find(id);
        // Undo and redo may name consoles closed since the state was taken; they are skipped and
        // the others still move.
        if (found == m_slots.end()) continue;
        ConsoleSlot& slot = found->second;
        // The card on the canvas and the console's record are moved separately, as a slot may have
        // one without the other.
        if (ConsoleCardHandle* card = slot.card.get()) card->setBoardFrame(rect);
        // The record's frame keeps the keys this version doesn't know; the controller's change saves it.
        if (slot.controller) slot.controller->move(slot.controller->record().frame.withRect(rect));
    }
    // Once, after every card has its new frame, so the team frames aren't fitted to a
    // half-finished layout.
    m_calls.refitWorkspaceTeams();
}

void BoardLayout::registerArrangeUndo(const ArrangeState& restore, const ArrangeState& redo, const QString& name) {
    BoardControl* board = boardControl();
    QUndoStack* stack = board ? board->undoStack() : nullptr;
    // Without a stack the new layout stays but can't be undone.
    if (!stack) return;
    // The stack takes ownership of the command.
    stack->push(new ArrangeCommand(this, restore, redo, name));
}

// Returns false before changing anything, which tells the command to make itself obsolete.
bool BoardLayout::applyArrangeState(const ArrangeState& state) {
    if (!m_project.workspace(state.workspaceId)) return false;
    // One remaining console is enough: if two of three have closed, the third is still put back. A
    // state without frames counts as gone.
    bool anyLive = false;
    for (const auto& entry : state.frames) anyLive = anyLive || m_slots.count(entry.first) > 0;
    if (!anyLive) return false;
    // Switching comes first because it sets the tab's own saved camera, which would otherwise
    // replace the zoom and centre restored below.
    if (m_project.activeWorkspaceId() != state.workspaceId) m_calls.selectWorkspace(state.workspaceId);
    applyFrames(state.frames);
    if (BoardControl* board = boardControl()) {
        // Zoom before centre: how far the board can scroll to a point may depend on the zoom.
        board->setZoom(state.zoom);
        board->center(state.center);
    }
    return true;
}

}  // namespace mirvel
