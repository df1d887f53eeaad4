#pragma once

#include "Mirvel/Board/BoardItem.h"

class QGraphicsItem;

namespace cobaltine {
class TerminalHost;
}

namespace mirvel {

// What the board controller needs of a console card: its terminal (the item that takes the card's keyboard and
// the host behind it), its selection, its notice and its focus icon. The console card of Cards/ implements it;
// the controller holds cards by this interface only. Main thread.
class BoardCard : public BoardItem {
public:
    Kind boardItemKind() const final { return Kind::consoleCard; }

    // The item showing the terminal. The card's terminal has the keyboard while the scene's focus item is this
    // item or lies inside it and the board's view has the keyboard.
    virtual QGraphicsItem* terminalItem() = 0;
    virtual cobaltine::TerminalHost* terminalHost() = 0;

    // The selection ring and resize handles.
    virtual void setCardSelected(bool selected) = 0;
    virtual bool isCardSelected() const = 0;
    // Hides the card's notice at once (a pending hide is cancelled) and lays the card out again.
    virtual void dismissNotice() = 0;
    // The title bar's focus icon; cheap when unchanged.
    virtual void setFocusIconVisible(bool visible) = 0;
};

}  // namespace mirvel
