// The orchestrator layer of the application model: records, their cards' placing and moving, the log, and link
// mode. Main thread.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/CardGeometry.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"

#include <QPointer>

namespace mirvel {

using namespace cobaltine;

// Edits orchestrator records inside their workspace and schedules the save. A record is looked up
// by id at the time of each edit, so a late call for one already removed changes nothing. Adding
// and removing change the record list first and then let syncOrchestratorCards make or drop the
// card. In link mode, beginLinking installs click handlers that lead to toggleOrchestratorLink,
// and they stay until endLinking takes them off.
void AppModel::appendOrchestratorLog(const QUuid& orchestrator, OrchestratorLogLine::Kind kind, const QString& text) {
    const auto at = m_project->orchestratorLocation(orchestrator);
    if (!at) return;
    Workspace& workspace = m_project->workspaceAt(at->first);
    workspace.orchestrators[at->second].appendLog({QDateTime::currentDateTimeUtc(), kind, text});
    m_project->scheduleSave(workspace);
    m_fleet->bumpRevision();
}

// Returns the new orchestrator's id, or nothing when no workspace is active.
std::optional<QUuid> AppModel::addOrchestrator() {
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_project->workspaces().size(); ++i)
        if (m_project->activeWorkspaceId() && m_project->workspaces()[i].id == *m_project->activeWorkspaceId()) index = i;
    if (index < 0) return std::nullopt;
    Workspace& workspace = m_project->workspaceAt(index);

    // Consoles, teams and other orchestrators all count as occupied space when the new card is
    // placed.
    QList<QRectF> taken;
    for (const ConsoleRecord& console : workspace.consoles) taken.append(console.frame.rect());
    for (const TeamRecord& team : workspace.teams) taken.append(team.frame.rect());
    for (const OrchestratorRecord& other : workspace.orchestrators) taken.append(other.frame.rect());

    const QSizeF size(orchestratorCardWidth, orchestratorCardHeight);
    BoardControl* board = m_board.get();
    const QRectF visible = board ? board->visibleRect() : QRectF();
    std::optional<QRectF> usable;
    QPointF preferred(workspace.camera.x, workspace.camera.y);
    // A board that shows nothing (none yet, or not laid out) leaves the card near the board's camera.
    if (!visible.isEmpty()) {
        usable = BoardCamera::usableRect(visible, ChromeInsets::mainWindow(), board->magnification());
        preferred = visible.center();
    }
    // Clamped after placing, because the search for a free spot may end outside the board's
    // bounds.
    const QRectF frame = BoardBounds::clamp(CardGeometry::place(taken, usable, size, preferred), BoardBounds::rect());

    OrchestratorRecord record;
    record.id = QUuid::createUuid();
    // Counted before the new record is appended: with 0 on the board the name is plain, with 1 it
    // becomes "Orchestrator 2".
    const qsizetype existing = workspace.orchestrators.size();
    record.name = existing == 0 ? QStringLiteral("Orchestrator") : QStringLiteral("Orchestrator %1").arg(existing + 1);
    record.frame = BoardRect::fromRect(frame);
    workspace.orchestrators.append(record);

    m_project->scheduleSave(workspace);
    // The card is made from the stored record, so this comes after the append, and the board
    // reveals the frame once the card had its chance to appear.
    syncOrchestratorCards();
    if (board) board->reveal(frame);
    m_fleet->bumpRevision();
    return record.id;
}

void AppModel::removeOrchestrator(const QUuid& orchestrator) {
    const auto at = m_project->orchestratorLocation(orchestrator);
    if (!at) return;
    // Link mode ends while the record still exists; otherwise the board would keep click handlers
    // for an orchestrator that is gone.
    if (m_fleet->linkingOrchestrator() == orchestrator) endLinking();
    // A parked confirmation and a command being worked out are forgotten with it.
    PendingConfirms confirms = m_fleet->pendingConfirms();
    confirms.remove(orchestrator);
    m_fleet->setPendingConfirms(confirms);
    ThinkingTokens thinking = m_fleet->thinking();
    thinking.remove(orchestrator);
    m_fleet->setThinking(thinking);

    Workspace& workspace = m_project->workspaceAt(at->first);
    workspace.orchestrators.removeAt(at->second);
    m_project->scheduleSave(workspace);
    // The record has left its workspace by now, so the sync finds its card unwanted and removes
    // it.
    syncOrchestratorCards();
    m_fleet->bumpRevision();
}

// Called by the card itself after a move, so the frame is stored without placing the card again.
void AppModel::moveOrchestrator(const QUuid& orchestrator, const QRectF& frame) {
    const auto at = m_project->orchestratorLocation(orchestrator);
    if (!at) return;
    Workspace& workspace = m_project->workspaceAt(at->first);
    OrchestratorRecord& record = workspace.orchestrators[at->second];
    record.frame = record.frame.withRect(frame);
    m_project->scheduleSave(workspace);
}

// ---- Link mode

void AppModel::beginLinking(const QUuid& orchestrator) {
    // Set before the refresh below, which reads it to choose whose links to highlight. Starting
    // again for another orchestrator replaces the handlers of the one before.
    m_fleet->setLinkingOrchestrator(orchestrator);
    QPointer<AppModel> self(this);
    if (BoardControl* board = m_board.get())
        board->setOnCardClickIntercept([self, orchestrator](ConsoleCardHandle* card) {
            return self && self->linkModeCardClick(orchestrator, card);
        });
    for (auto it = m_fleet->teamFrames().begin(); it != m_fleet->teamFrames().end(); ++it) {
        if (!it.value()) continue;
        // Copied out of the iterator, since the handler runs long after this loop has ended.
        const QUuid team = it.key();
        it.value()->setOnChipClick([self, orchestrator, team] {
            if (self) self->linkModeChipClick(orchestrator, team);
        });
    }
    refreshLinkHighlights();
}

// Flips the link to the console, the team or both, whichever is given.
void AppModel::toggleOrchestratorLink(const QUuid& orchestrator, const std::optional<QUuid>& console,
                                      const std::optional<QUuid>& team) {
    const auto at = m_project->orchestratorLocation(orchestrator);
    if (!at) return;
    Workspace& workspace = m_project->workspaceAt(at->first);
    OrchestratorRecord& record = workspace.orchestrators[at->second];
    if (console) {
        const auto slot = m_slots->find(*console);
        // A console can be linked or unlinked only while it is mounted with a controller.
        if (slot == m_slots->end() || !slot->second.controller) return;
        // A shell console is refused with a line in the orchestrator's log, and the return also
        // skips a team given in the same call.
        if (slot->second.controller->record().agent == AgentKind::zsh) {
            appendOrchestratorLog(orchestrator, OrchestratorLogLine::Kind::error,
                                  QStringLiteral("Terminals can't be linked: text sent to a shell runs as a command."));
            return;
        }
        // removeOne reports whether it found the id, so one line does both ways: A in the list is
        // taken out, and the next call appends it again.
        if (!record.linkedConsoleIds.removeOne(*console)) record.linkedConsoleIds.append(*console);
    }
    if (team && !record.linkedTeamIds.removeOne(*team)) record.linkedTeamIds.append(*team);
    m_project->scheduleSave(workspace);
    refreshLinkHighlights();
    m_fleet->bumpRevision();
}

// True means the click was used for linking. That includes a click on a shell console, which
// toggleOrchestratorLink turns down with a log line.
bool AppModel::linkModeCardClick(const QUuid& orchestrator, ConsoleCardHandle* card) {
    if (!m_project->orchestratorLocation(orchestrator)) return false;
    const ConsoleSlot* slot = m_slots->slotForCard(card);
    if (!slot || !slot->controller) return false;
    toggleOrchestratorLink(orchestrator, slot->controller->record().id, std::nullopt);
    return true;
}

void AppModel::linkModeChipClick(const QUuid& orchestrator, const QUuid& team) {
    toggleOrchestratorLink(orchestrator, std::nullopt, team);
}

}  // namespace mirvel
