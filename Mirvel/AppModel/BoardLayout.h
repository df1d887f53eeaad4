#pragma once

#include "Mirvel/AppModel/ArrangeState.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>

namespace mirvel {

class BoardControl;
class ConsoleSlots;
class OpenProject;

// The board's layout commands: Arrange in Grid and Match Selected Size, with their undo and redo on the window's
// undo stack. Owned by the AppModel; main thread.
class BoardLayout : public QObject {
public:
    // The model's operations the layout uses, filled by the AppModel.
    struct Calls {
        std::function<BoardControl*()> board;
        std::function<void(const QUuid& workspaceId)> selectWorkspace;
        std::function<void(const QList<QRectF>&)> fitCamera;
        // Every team of the active workspace refitted round its cards.
        std::function<void()> refitWorkspaceTeams;
        std::function<void()> beep;
    };

    BoardLayout(OpenProject& project, ConsoleSlots& slots, Calls calls);

    // Every card on the board in a grid in reading order, at the selected (or focused) card's size or filling
    // the visible board; undoable as "Arrange in Grid".
    void arrangeInGrid();
    // Every card at the selected card's size, in a grid from the top-left card's corner; undoable as "Match
    // Selected Size". Beeps without a shown workspace or a selected card.
    void matchSelectedSize();
    // Moves live cards and their records (board points); consoles without a slot are skipped.
    void applyFrames(const std::map<QUuid, QRectF>& frames);
    // Puts one layout change on the window's undo stack: undo brings back `restore`, redo `redo` (the
    // change itself has been made already). Nothing without a window.
    void registerArrangeUndo(const ArrangeState& restore, const ArrangeState& redo, const QString& name);
    // Brings a layout back, switching to its workspace first; false (nothing done) when its workspace or
    // every one of its consoles is gone.
    bool applyArrangeState(const ArrangeState& state);

private:
    // The slots whose cards lie on the board, with their cards' frames, in slot order.
    QList<QPair<QUuid, QRectF>> cardsOnBoard() const;
    std::optional<ArrangeState> currentArrangeState(const std::map<QUuid, QRectF>& frames) const;
    void finishLayout(const ArrangeState& before, const QList<QPair<QUuid, QRectF>>& cards,
                      const QList<QRectF>& targets, const QString& name);
    BoardControl* boardControl() const { return m_calls.board ? m_calls.board() : nullptr; }

    OpenProject& m_project;
    ConsoleSlots& m_slots;
    const Calls m_calls;
};

}  // namespace mirvel
