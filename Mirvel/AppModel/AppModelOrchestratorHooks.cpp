// The orchestrator operations the rest of the model calls when boards change: finding a record, leaving link
// mode, drawing link highlights and keeping the cards in step with the active workspace. Main thread.

#include "Mirvel/AppModel/AppModel.h"

#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"

#include <QSet>

namespace mirvel {

using namespace cobaltine;

namespace {

// Decides what the board shows for orchestrators from two sources: the active workspace's records
// and the orchestrator in link mode, if there is one. syncOrchestratorCards drops cards without a
// record, makes the absent ones and places them; a card's move goes back to its record through
// moveOrchestrator. refreshLinkHighlights redraws from the stored links, so callers change the
// state first and refresh after.
constexpr qreal linkedTeamBorder = 3;
constexpr qreal teamBorder = 1.5;

}  // namespace

void AppModel::endLinking() {
    m_fleet->setLinkingOrchestrator(std::nullopt);
    if (BoardControl* board = m_board.get()) board->setOnCardClickIntercept({});
    for (const ViewHandle<TeamFrameHandle>& frame : std::as_const(m_fleet->teamFrames()))
        if (frame) frame->setOnChipClick({});
    refreshLinkHighlights();
}

// Without an orchestrator in link mode, reference is null and every highlight falls back to
// unlinked, which is how endLinking clears the board.
void AppModel::refreshLinkHighlights() {
    const std::optional<QUuid>& linking = m_fleet->linkingOrchestrator();
    const OrchestratorRecord* reference = linking ? orchestrator(*linking) : nullptr;
    for (auto& [id, slot] : *m_slots) {
        if (!slot.card) continue;
        bool linked = false;
        if (reference && slot.controller) {
            const std::optional<QUuid>& team = slot.controller->record().teamId;
            // A console also counts as linked through its team: with only team T linked, every
            // console whose record names T lights up.
            linked = reference->linkedConsoleIds.contains(id) || (team && reference->linkedTeamIds.contains(*team));
        }
        slot.card->setLinked(linked);
    }
    for (auto it = m_fleet->teamFrames().cbegin(); it != m_fleet->teamFrames().cend(); ++it) {
        if (!it.value()) continue;
        const bool linked = reference && reference->linkedTeamIds.contains(it.key());
        it.value()->setBorderWidth(linked ? linkedTeamBorder : teamBorder);
    }
}

void AppModel::syncOrchestratorCards() {
    const Workspace* active = activeWorkspace();
    // No active workspace gives an empty list, so the loop below takes every orchestrator card off
    // the board.
    const QList<OrchestratorRecord> records = active ? active->orchestrators : QList<OrchestratorRecord>();
    QSet<QUuid> wanted;
    for (const OrchestratorRecord& record : records) wanted.insert(record.id);

    OrchestratorCards& cards = m_fleet->orchestratorCards();
    for (auto it = cards.begin(); it != cards.end();) {
        if (wanted.contains(it.key())) {
            ++it;
            continue;
        }
        if (it.value()) it.value()->removeFromBoard();
        it = cards.erase(it);
    }
    // The card may call back after the model is gone, so the handler checks a guarded pointer.
    QPointer<AppModel> self(this);
    for (const OrchestratorRecord& record : records) {
        ViewHandle<OrchestratorCardHandle> card = cards.value(record.id);
        // A card the board lost (or never got) is made again.
        if (card && !card->isOnBoard()) {
            card->removeFromBoard();
            card = {};
        }
        if (!card) {
            if (!m_orchestratorCardFactory) continue;
            card = m_orchestratorCardFactory(record.id);
            if (!card) continue;
            const QUuid id = record.id;
            card->setOnMoved([self, id](const QRectF& frame) {
                if (self) self->moveOrchestrator(id, frame);
            });
            cards.insert(record.id, card);
        }
        // Cards that were kept are placed again too, so a frame must be in the record before this
        // runs.
        card->setBoardFrame(record.frame.rect());
    }
}

}  // namespace mirvel
