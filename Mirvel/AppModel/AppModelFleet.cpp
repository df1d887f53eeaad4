// The fleet hooks: the fixed points at which the project, workspace and console operations keep the fleet
// layer (team frames, orchestrator cards, link highlights, loops) in step with the records and tell the model's
// parts of the project's life; and the fleet's members.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/TeamsModel.h"

namespace mirvel {

using namespace cobaltine;

namespace {

// Whether an orchestrator with that id is in any workspace, and in which.
std::optional<QUuid> orchestratorWorkspace(const QList<Workspace>& workspaces, const QUuid& orchestrator) {
    // The first match in workspace order is returned. An empty result means that no workspace
    // holds the orchestrator, which callers use to notice that it is gone.
    for (const Workspace& workspace : workspaces)
        for (const OrchestratorRecord& record : workspace.orchestrators)
            if (record.id == orchestrator) return workspace.id;
    return std::nullopt;
}

}  // namespace

// Expects the workspaces to be loaded already. Loops and parts are started before
// fleetWorkspaceShown, so a part hears of the project before it hears of a workspace.
void AppModel::fleetProjectOpened() {
    qsizetype unreadable = 0;
    for (const Workspace& workspace : m_project->workspaces()) unreadable += workspace.unreadableCount();
    if (unreadable >= 1) {
        const QString text = countPhrase(unreadable, QStringLiteral("team, orchestrator or loop"),
                                         QStringLiteral("teams, orchestrators or loops")) +
                             QStringLiteral(" from a newer Mirvel could not be read and were left out.");
        // A notice that is already up is kept and this text added behind it, so that neither
        // message is lost. The count covers all workspaces together, giving one notice at most.
        setNotice(m_notice ? *m_notice + QStringLiteral(" · ") + text : text);
    }
    // The token is renewed at both ends of a project's life, here and in fleetProjectClosed.
    m_fleet->renewProjectToken();
    startLoops();
    tellParts([](ModelPart& part) { part.projectOpened(); });
    fleetWorkspaceShown();
}

// Also runs as the last step of opening a project. Linking can't go on across workspaces, so it
// ends unless its orchestrator is in the active one.
void AppModel::fleetWorkspaceShown() {
    if (const std::optional<QUuid> linking = m_fleet->linkingOrchestrator()) {
        const std::optional<QUuid> holder = orchestratorWorkspace(m_project->workspaces(), *linking);
        // The test for an empty holder is needed: with no active workspace both sides would be
        // empty, compare as equal and leave linking on.
        if (!holder || holder != m_project->activeWorkspaceId()) endLinking();
    }
    m_teams->syncTeamFrames();
    syncOrchestratorCards();
    refreshLinkHighlights();
    m_fleet->setEnabledLoops(countEnabledLoops());
    tellParts([](ModelPart& part) { part.workspaceShown(); });
}

// Loops stop first and the parts are told while cards and frames still exist. Only then is the
// fleet's own state taken down, so a part can still look at it in its hook.
void AppModel::fleetProjectClosed() {
    stopLoops();
    tellParts([](ModelPart& part) { part.projectClosed(); });
    endLinking();
    // The list holds handles, so the card objects are deleted one by one and the list is cleared
    // right after, before anything can reach a deleted card through it. Team frames are taken off
    // the board through their own call instead.
    for (const ViewHandle<OrchestratorCardHandle>& card : std::as_const(m_fleet->orchestratorCards()))
        delete card.object();
    m_fleet->orchestratorCards().clear();
    for (const ViewHandle<TeamFrameHandle>& frame : std::as_const(m_fleet->teamFrames()))
        if (TeamFrameHandle* view = frame.get()) view->removeFromBoard();
    m_fleet->teamFrames().clear();
    m_fleet->setComposerOpen(false);
    m_fleet->setMapOpen(false);
    m_fleet->setLoopsOpen(false);
    m_fleet->setLiveOpen(false);
    m_fleet->setPendingConfirms({});
    m_fleet->setThinking({});
    m_fleet->renewProjectToken();
}

// Relies on the workspace having left the project's list already: linking ends only when its
// orchestrator can no longer be found in any workspace.
void AppModel::fleetWorkspaceClosed(const QUuid& workspaceId) {
    tellParts([&workspaceId](ModelPart& part) { part.workspaceClosed(workspaceId); });
    if (const std::optional<QUuid> linking = m_fleet->linkingOrchestrator())
        if (!orchestratorWorkspace(m_project->workspaces(), *linking)) endLinking();
    m_fleet->setEnabledLoops(countEnabledLoops());
    m_fleet->bumpRevision();
}

// removeConsole calls this once the record is gone. If the workspace itself is gone too, there is
// nothing left to refit or unlink.
void AppModel::fleetConsoleRemoved(const QUuid& consoleId, const QUuid& workspaceId) {
    const std::optional<qsizetype> index = m_project->workspaceIndex(workspaceId);
    if (!index) return;
    // The team ids are copied first, because refitting a team may change the workspaces and the
    // loop must not walk a list that changes under it.
    QList<QUuid> teams;
    for (const TeamRecord& team : m_project->workspaces()[*index].teams) teams << team.id;
    for (const QUuid& team : teams) m_teams->refitTeam(team);

    bool changed = false;
    // The flag is set only when an orchestrator really was linked to the console, which spares a
    // save when no link changed.
    m_project->editWorkspace(workspaceId, [&](Workspace& workspace) {
        for (OrchestratorRecord& orchestrator : workspace.orchestrators)
            if (orchestrator.linkedConsoleIds.removeOne(consoleId)) changed = true;
    });
    if (changed)
        if (const Workspace* saved = workspace(workspaceId)) m_project->scheduleSave(*saved);
    m_fleet->bumpRevision();
}

// Only the header of the console's own team is written again. A console without a team, or a team
// without a frame, skips that step, but the revision goes up either way.
void AppModel::fleetConsoleStateChanged(ConsoleController& controller) {
    if (const std::optional<QUuid> team = controller.record().teamId) {
        const auto frame = m_fleet->teamFrames().constFind(*team);
        if (frame != m_fleet->teamFrames().constEnd())
            if (TeamFrameHandle* view = frame->get()) view->setHeader(m_teams->teamStatusLabel(*team));
    }
    m_fleet->bumpRevision();
}

// ---- Loops, as far as they exist, and the parts

void AppModel::startLoops() {
    // No loop engine is built yet: there is nothing to start.
}

// The timer is cancelled before the engine is dropped, so that it can't fire for an engine that is
// gone.
void AppModel::stopLoops() {
    m_fleet->cancelLoopTimer();
    m_fleet->setLoopEngine(nullptr);
}

// Only the active workspace counts: with three loops there and one of them switched off the result
// is 2, and without an active workspace it is 0.
int AppModel::countEnabledLoops() const {
    const Workspace* active = activeWorkspace();
    if (!active) return 0;
    return int(std::count_if(active->loops.cbegin(), active->loops.cend(),
                             [](const LoopRecord& loop) { return loop.enabled; }));
}

// The parts are called in the order of m_parts. A hook must not add or remove parts, since that
// would invalidate the running loop.
void AppModel::tellParts(const std::function<void(ModelPart&)>& hook) {
    for (const std::unique_ptr<ModelPart>& part : m_parts) hook(*part);
}

void AppModel::cameraTakenByUser() {
    tellParts([](ModelPart& part) { part.cameraTakenByUser(); });
}

// An empty id collects the members of all workspaces. The result is a snapshot, so whoever acts on
// it later has to look the console up again by id.
QList<FleetMember> AppModel::fleetMembers(const std::optional<QUuid>& workspaceId) const {
    QList<FleetMember> members;
    for (const Workspace& board : m_project->workspaces()) {
        if (workspaceId && board.id != *workspaceId) continue;
        for (const ConsoleRecord& console : board.consoles) {
            const auto slot = m_slots->find(console.id);
            // A stored console with no live controller is left out, as it has no state to report.
            if (slot == m_slots->end() || !slot->second.controller) continue;
            const ConsoleController& controller = *slot->second.controller;
            FleetMember member;
            member.id = console.id;
            member.agent = console.agent;
            // Name and team are read from the controller's record, while id and agent come from
            // the stored one.
            member.name = controller.record().name;
            member.teamId = controller.record().teamId;
            member.workspaceId = board.id;
            member.state = controller.status().state;
            member.stateSince = controller.stateChangedAt();
            member.isRunning = controller.isRunning();
            member.isPaused = controller.isPaused();
            member.hasUnsentDraft = controller.hasUnsentDraft();
            member.resumePending = m_resumeOffers.contains(console.id);
            members.append(member);
        }
    }
    return members;
}

}  // namespace mirvel
