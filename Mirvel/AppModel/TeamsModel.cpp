// Teams kept in step with their cards: where a team lies, its frame refitted round its members and drawn on the
// board, membership after a card moved, dragging a whole team and its header.

#include "Mirvel/AppModel/TeamsModel.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/TeamPlanner.h"
#include "Mirvel/AppModel/BoardControl.h"
#include "Mirvel/AppModel/ConsoleColors.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OpenProject.h"

namespace mirvel {

using namespace cobaltine;

// Keeps each team's stored rectangle, its drawn frame and its members' cards in agreement. Stored
// records come from the project, live consoles from the slots and drawn frames from the fleet
// state. refitTeam works a team's rectangle out from its cards, stores it and has syncTeamFrames
// bring the drawn frames of the active workspace into line. The callbacks set in makeTeamFrame
// lead back in: dragging moves only what is drawn, and endTeamDrag then writes the records and
// refits.
TeamsModel::TeamsModel(OpenProject& project, ConsoleSlots& slots, FleetState& fleet, Calls calls)
    : m_project(project), m_slots(slots), m_fleet(fleet), m_calls(std::move(calls)) {}

// The pair holds only until the workspace or team lists change, so code that edits afterwards goes
// by id. {1, 0} means the first team of the second workspace.
std::optional<std::pair<qsizetype, qsizetype>> TeamsModel::teamLocation(const QUuid& teamId) const {
    for (qsizetype w = 0; w < m_project.workspaces().size(); ++w)
        for (qsizetype t = 0; t < m_project.workspaces()[w].teams.size(); ++t)
            if (m_project.workspaces()[w].teams[t].id == teamId) return std::pair{w, t};
    return std::nullopt;
}

void TeamsModel::refitTeam(const QUuid& teamId) {
    const auto location = teamLocation(teamId);
    if (!location) return;
    const Workspace& holder = m_project.workspaces()[location->first];
    // Copied because the edits below may replace the record that `holder` refers to.
    const QUuid workspaceId = holder.id;
    QList<QRectF> rects;
    for (const ConsoleRecord& console : holder.consoles) {
        // A live member's team is the controller's, and its card may have moved since the record was saved.
        const auto slot = m_slots.find(console.id);
        // Without a slot or controller the saved record supplies both the team and the rectangle.
        const bool live = slot != m_slots.end() && slot->second.controller;
        const std::optional<QUuid> team = live ? slot->second.controller->record().teamId : console.teamId;
        if (team != teamId) continue;
        const ConsoleCardHandle* card = live ? slot->second.card.get() : nullptr;
        rects << (card ? card->boardFrame() : console.frame.rect());
    }
    const std::optional<QRectF> frame = TeamLayout::frame(rects);
    // No rectangle means no member was left to enclose, and this is how an emptied team dissolves.
    if (!frame) {
        m_project.editWorkspace(
            workspaceId, [&](Workspace& w) { w.teams.removeIf([&](const TeamRecord& t) { return t.id == teamId; }); });
        // Removing the team left the workspace list alone, so the index still names the same
        // workspace.
        forgetTeam(teamId, location->first);
    } else {
        m_project.editWorkspace(workspaceId, [&](Workspace& w) {
            for (TeamRecord& team : w.teams)
                if (team.id == teamId) team.frame = team.frame.withRect(*frame);
        });
    }
    if (const Workspace* saved = m_project.workspace(workspaceId)) m_project.scheduleSave(*saved);
    // Drawn frames exist for the active workspace only; teams elsewhere just get their stored
    // rectangle changed.
    if (workspaceId == m_project.activeWorkspaceId()) syncTeamFrames();
    m_fleet.bumpRevision();
}

// Two passes: the first drops frames whose team is not on the active workspace, the second updates
// or creates one for each team that is. With no active workspace the team list is empty, so every
// drawn frame goes.
void TeamsModel::syncTeamFrames() {
    const Workspace* active = m_project.activeWorkspaceId() ? m_project.workspace(*m_project.activeWorkspaceId()) : nullptr;
    const QList<TeamRecord> teams = active ? active->teams : QList<TeamRecord>();
    TeamFrames& frames = m_fleet.teamFrames();
    for (auto it = frames.begin(); it != frames.end();) {
        const QUuid id = it.key();
        const bool kept = std::any_of(teams.cbegin(), teams.cend(), [&](const TeamRecord& t) { return t.id == id; });
        // An entry with an empty handle is erased even though its team still exists, so that the
        // second pass makes a new frame for it.
        if (kept && it->get()) {
            ++it;
            continue;
        }
        if (TeamFrameHandle* view = it->get()) view->removeFromBoard();
        it = frames.erase(it);
    }
    for (const TeamRecord& team : teams) {
        TeamFrameHandle* view = frames.contains(team.id) ? frames.value(team.id).get() : makeTeamFrame(team);
        if (!view) continue;
        view->setBoardFrame(team.frame.rect());
        view->configure(dotColor(teamRoleColors(team.role)), teamStatusLabel(team.id));
        // Added only after its rectangle, colour and header are set. Without a board control it
        // stays registered and a later sync adds it.
        if (!view->isOnBoard())
            if (BoardControl* shown = boardControl()) shown->addTeamFrame(view);
    }
}

TeamFrameHandle* TeamsModel::makeTeamFrame(const TeamRecord& team) {
    if (!m_teamFrameFactory) return nullptr;
    const ViewHandle<TeamFrameHandle> frame = m_teamFrameFactory();
    TeamFrameHandle* view = frame.get();
    if (!view) return nullptr;
    // The callbacks may outlive the model, so they hold it weakly, and they carry a copy of the id
    // because `team` is only a reference.
    QPointer<TeamsModel> self(this);
    const QUuid id = team.id;
    view->setOnDrag([self, id](QPointF delta) {
        if (self) self->dragTeam(id, delta.x(), delta.y());
    });
    view->setOnDragEnded([self, id] {
        if (self) self->endTeamDrag(id);
    });
    view->setOnMenu([self, id](TeamMenuAction action) {
        if (self) self->performTeamMenu(id, action);
    });
    // Registered so that the next sync finds this frame instead of making a second one.
    m_fleet.teamFrames().insert(id, frame);
    return view;
}

// Moves only the views; the records keep their old rectangles until endTeamDrag. Each step is
// relative to the one before, so (5, 0) followed by (3, 2) shifts everything by (8, 2). Nothing is
// clamped to the board here.
void TeamsModel::dragTeam(const QUuid& teamId, double dx, double dy) {
    for (auto& [id, slot] : m_slots) {
        if (!slot.controller || slot.controller->record().teamId != teamId) continue;
        ConsoleCardHandle* card = slot.card.get();
        if (card && card->isOnBoard()) card->setBoardFrame(card->boardFrame().translated(dx, dy));
    }
    if (const auto frame = m_fleet.teamFrames().constFind(teamId);
        frame != m_fleet.teamFrames().constEnd())
        if (TeamFrameHandle* view = frame->get()) view->setBoardFrame(view->boardFrame().translated(dx, dy));
}

void TeamsModel::endTeamDrag(const QUuid& teamId) {
    // Copied first: storing a frame runs the change road, which may touch the slots.
    std::vector<std::pair<std::shared_ptr<ConsoleController>, ViewHandle<ConsoleCardHandle>>> members;
    for (auto& [id, slot] : m_slots)
        if (slot.controller && slot.controller->record().teamId == teamId)
            members.emplace_back(slot.controller, slot.card);
    for (auto& [controller, card] : members) {
        ConsoleCardHandle* view = card.get();
        if (!view) continue;
        const QRectF r = view->boardFrame();
        // Each card is clamped by itself, so cards dropped over the edge may end up closer
        // together than before the drag.
        const QRectF c = BoardBounds::clamp(r, BoardBounds::rect());
        if (c != r) view->setBoardFrame(c);
        controller->move(controller->record().frame.withRect(c));
    }
    // Once, after every member has its final place, so the frame is computed from the clamped
    // cards.
    refitTeam(teamId);
}

// Decides membership by where the card now lies, then refits the teams concerned. With `moved`
// false the membership stays and only the current team is refitted.
void TeamsModel::regroupAfterMove(const QUuid& consoleId, bool moved) {
    const auto slot = m_slots.find(consoleId);
    if (slot == m_slots.end() || !slot->second.controller) return;
    const std::optional<qsizetype> index = m_project.workspaceIndex(slot->second.workspaceId);
    if (!index) return;
    const std::shared_ptr<ConsoleController> controller = slot->second.controller;
    const std::optional<QUuid> old = controller->record().teamId;
    std::optional<QUuid> next = old;
    if (moved) {
        const ConsoleCardHandle* card = slot->second.card.get();
        const QRectF frame = card ? card->boardFrame() : controller->record().frame.rect();
        const QPointF centre = frame.center();
        QList<QPair<QUuid, QRectF>> others;
        bool staysHome = false;
        for (const TeamRecord& team : m_project.workspaces()[*index].teams) {
            // The old team has first claim: while the card's centre is inside its stored frame the
            // console stays, even if another team overlaps there. That frame is still the one from
            // before the move, because refitting comes last.
            if (team.id == old)
                staysHome = team.frame.rect().contains(centre);
            else
                others.append({team.id, team.frame.rect()});
        }
        if (!staysHome) next = TeamLayout::team(frame, others);
    }
    // Must come before the refits, which read each live member's team from its controller.
    if (next != old) controller->setTeam(next);
    // The old team is refitted even if nothing changed, since its card may have moved. Going from
    // A to B refits both, staying in A refits A once, and joining B from no team refits B alone.
    if (old) refitTeam(*old);
    if (next && next != old) refitTeam(*next);
}

void TeamsModel::refitWorkspaceTeams() {
    const std::optional<qsizetype> index = m_project.workspaceIndex(m_project.activeWorkspaceId());
    if (!index) return;
    QList<QUuid> teams;
    // Ids are collected first because refitTeam can remove a team from the list being walked.
    for (const TeamRecord& team : m_project.workspaces()[*index].teams) teams << team.id;
    for (const QUuid& team : teams) refitTeam(team);
}

void TeamsModel::forgetTeam(const QUuid& teamId, qsizetype index) {
    if (const auto frame = m_fleet.teamFrames().constFind(teamId); frame != m_fleet.teamFrames().constEnd())
        if (TeamFrameHandle* view = frame->get()) view->removeFromBoard();
    // Done before the index check, so the drawn frame goes even when the index names no workspace.
    m_fleet.teamFrames().remove(teamId);
    if (index < 0 || index >= m_project.workspaces().size()) return;
    const QUuid workspaceId = m_project.workspaces()[index].id;
    bool changed = false;
    m_project.editWorkspace(workspaceId, [&](Workspace& workspace) {
        for (OrchestratorRecord& orchestrator : workspace.orchestrators)
            if (orchestrator.linkedTeamIds.removeOne(teamId)) changed = true;
    });
    // Saved only if an orchestrator really was linked to the team.
    if (changed)
        if (const Workspace* saved = m_project.workspace(workspaceId)) m_project.scheduleSave(*saved);
}

QString TeamsModel::teamStatusLabel(const QUuid& teamId) const {
    const auto location = teamLocation(teamId);
    if (!location) return {};
    const Workspace& holder = m_project.workspaces()[location->first];
    QList<ConsoleState> states;
    qsizetype paused = 0;
    for (const FleetMember& member : m_calls.fleetMembers(holder.id)) {
        if (member.teamId != teamId) continue;
        states << member.state;
        // A paused member in another state is listed in `states` but not counted here: of three
        // members with two paused, one of them ready, `paused` is 1.
        if (member.isPaused && member.state == ConsoleState::ready) ++paused;
    }
    return TeamLayout::summary(holder.teams[location->second].name, states, paused);
}

}  // namespace mirvel
