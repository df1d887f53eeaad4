// Orchestrator records as the fleet hooks need them: where one lies, the end of link mode and the link outlines
// on the cards. Orchestrator cards themselves are not drawn yet.

#include "Mirvel/AppModel/AppModel.h"

#include "Mirvel/AppModel/FleetState.h"

namespace mirvel {

using namespace cobaltine;

std::optional<std::pair<qsizetype, qsizetype>> AppModel::orchestratorLocation(const QUuid& orchestratorId) const {
    for (qsizetype w = 0; w < m_workspaces.size(); ++w)
        for (qsizetype o = 0; o < m_workspaces[w].orchestrators.size(); ++o)
            if (m_workspaces[w].orchestrators[o].id == orchestratorId) return std::pair{w, o};
    return std::nullopt;
}

void AppModel::endLinking() {
    m_fleet->setLinkingOrchestrator(std::nullopt);
    // Link mode's click handlers on the board and the team chips come with the orchestrator cards.
    for (const ViewHandle<TeamFrameHandle>& frame : std::as_const(m_fleet->teamFrames()))
        if (TeamFrameHandle* view = frame.get()) view->setOnChipClick(nullptr);
    refreshLinkHighlights();
}

void AppModel::refreshLinkHighlights() {
    QList<QUuid> linked;
    if (const std::optional<QUuid> linking = m_fleet->linkingOrchestrator())
        if (const auto location = orchestratorLocation(*linking))
            linked = m_workspaces[location->first].orchestrators[location->second].linkedConsoleIds;
    for (auto& [id, slot] : m_slots)
        if (ConsoleCardHandle* card = slot.card.get()) card->setLinked(linked.contains(id));
}

void AppModel::syncOrchestratorCards() {
    // No orchestrator card view exists yet: the map keeps only views that are still alive.
    OrchestratorCards& cards = m_fleet->orchestratorCards();
    for (auto it = cards.begin(); it != cards.end();) {
        if (it->object())
            ++it;
        else
            it = cards.erase(it);
    }
}

}  // namespace mirvel
