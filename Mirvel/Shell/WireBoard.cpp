/*
 * Sets the look that board items paint from, hands the main model its control of the board, then
 * adds the Edit and Board menus and connects the board actions. An action asks activeModel when it
 * is triggered, so one set of connections serves whichever model's board is on screen.
 */
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/BoardLayout.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Board/BoardViewControl.h"
#include "Mirvel/Shell/MainMenus.h"
#include "Mirvel/Shell/MainWindow.h"
#include "Mirvel/Shell/ShellParts.h"
#include "Mirvel/Widgets/ChromeLook.h"
#include "Mirvel/Widgets/Shortcuts.h"

#include <QAction>

namespace mirvel {

using namespace cobaltine;

namespace {

// The Board menu acts on the model whose board is on screen.
void connectBoardMenu(ShellParts& shell) {
    // The menus are added before the connections below ask for their actions.
    shell.menus.addEditAndBoardMenus(shell.window.undoStack());
    using C = ShortcutCommand;
    const auto on = [&shell](C command, auto act) {
        QObject::connect(shell.menus.boardAction(command), &QAction::triggered, &shell.menus,
                         [active = shell.activeModel, act] { act(active()); });
    };
    const auto zoomBy = [](AppModel& model, double factor) {
        BoardControl* board = model.board();
        // Without a board control nothing is zoomed and no gesture is reported.
        if (!board) return;
        board->setZoom(board->magnification() * factor);
        model.boardGesture(BoardGesture::zoom);
    };
    // 1.25 × 0.8 = 1, so zooming in and then out returns to the starting magnification, provided
    // setZoom took both values as given.
    on(C::zoomIn, [zoomBy](AppModel& model) { zoomBy(model, 1.25); });
    on(C::zoomOut, [zoomBy](AppModel& model) { zoomBy(model, 0.8); });
    on(C::actualSize, [](AppModel& model) {
        model.cameraTakenByUser();
        if (BoardControl* board = model.board()) board->setZoom(1.0);
        if (model.onSignal) model.onSignal(BoardSignal{BoardSignal::Zoomed{}});
    });
    on(C::fitAll, [](AppModel& model) { model.fitAll(); });
    on(C::arrangeInGrid, [](AppModel& model) { model.layout().arrangeInGrid(); });
    on(C::matchSelectedSize, [](AppModel& model) { model.layout().matchSelectedSize(); });
}

}  // namespace

void wireBoard(ShellParts& shell) {
    ThemeStore* theme = &shell.theme;
    // Board items paint from the store's look.
    ChromeLook::setSource([theme] { return ChromeLook{theme->resolved().chrome, theme->prefs().board}; });
    shell.model.setBoard(new BoardViewControl(&shell.board));
    connectBoardMenu(shell);
}

}  // namespace mirvel
