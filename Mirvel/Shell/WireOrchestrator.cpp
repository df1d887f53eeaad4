/*
 * Gives the model a factory that makes an orchestrator card, adds it to the board's scene and
 * returns its handle.
 */
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/Board/BoardController.h"
#include "Mirvel/Board/BoardScrollView.h"
#include "Mirvel/Orchestrator/OrchestratorCardView.h"
#include "Mirvel/Shell/ShellParts.h"

#include <QPointer>

namespace mirvel {

void wireOrchestrator(ShellParts& shell) {
    QPointer<BoardScrollView> board(shell.board.scrollView());
    shell.model.setOrchestratorCardFactory([model = &shell.model, board](const QUuid& id) {
        // Without the board view there is no scene for a card, so an empty handle goes back.
        if (!board) return ViewHandle<OrchestratorCardHandle>();
        auto* card = new OrchestratorCardView(*model, id);
        board->canvas()->addItem(card);
        return ViewHandle<OrchestratorCardHandle>(card);
    });
}

}  // namespace mirvel
