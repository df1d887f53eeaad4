// Teams kept in step with their cards: where a team lies, its frame refitted round its members and drawn on the
// board, membership after a card moved, dragging a whole team and its header.

#include "Mirvel/AppModel/TeamsModel.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/TeamPlanner.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/ConsoleColors.h"
#include "Mirvel/AppModel/FleetState.h"

namespace mirvel {

using namespace cobaltine;

std::optional<std::pair<qsizetype, qsizetype>> TeamsModel::teamLocation(const QUuid& teamId) const {
    for (qsizetype w = 0; w < m_model.workspaces().size(); ++w)
        for (qsizetype t = 0; t < m_model.workspaces()[w].teams.size(); ++t)
            if (m_model.workspaces()[w].teams[t].id == teamId) return std::pair{w, t};
    return std::nullopt;
}

void TeamsModel::refitTeam(const QUuid& teamId) {
    const auto location = teamLocation(teamId);
    if (!location) return;
    const Workspace& holder = m_model.workspaces()[location->first];
    const QUuid workspaceId = holder.id;
    QList<QRectF> rects;
    for (const ConsoleRecord& console : holder.consoles) {
        // A live member's team is the controller's, and its card may have moved since the record was saved.
        const auto slot = m_model.slots().find(console.id);
        const bool live = slot != m_model.slots().end() && slot->second.controller;
        const std::optional<QUuid> team = live ? slot->second.controller->record().teamId : console.teamId;
        if (team != teamId) continue;
        const ConsoleCardHandle* card = live ? slot->second.card.get() : nullptr;
        rects << (card ? card->boardFrame() : console.frame.rect());
    }
    const std::optional<QRectF> frame = TeamLayout::frame(rects);
    if (!frame) {
        m_model.editWorkspace(
            workspaceId, [&](Workspace& w) { w.teams.removeIf([&](const TeamRecord& t) { return t.id == teamId; }); });
        m_model.forgetTeam(teamId, location->first);
    } else {
        m_model.editWorkspace(workspaceId, [&](Workspace& w) {
            for (TeamRecord& team : w.teams)
                if (team.id == teamId) team.frame = team.frame.withRect(*frame);
        });
    }
    if (const Workspace* saved = m_model.workspace(workspaceId)) m_model.scheduleSave(*saved);
    if (workspaceId == m_model.activeWorkspaceId()) syncTeamFrames();
    m_model.fleet().bumpRevision();
}

void TeamsModel::syncTeamFrames() {
    const Workspace* active = m_model.activeWorkspaceId() ? m_model.workspace(*m_model.activeWorkspaceId()) : nullptr;
    const QList<TeamRecord> teams = active ? active->teams : QList<TeamRecord>();
    TeamFrames& frames = m_model.fleet().teamFrames();
    for (auto it = frames.begin(); it != frames.end();) {
        const QUuid id = it.key();
        const bool kept = std::any_of(teams.cbegin(), teams.cend(), [&](const TeamRecord& t) { return t.id == id; });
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
        if (!view->isOnBoard())
            if (BoardControl* board = m_model.board()) board->addTeamFrame(view);
    }
}

TeamFrameHandle* TeamsModel::makeTeamFrame(const TeamRecord& team) {
    if (!m_teamFrameFactory) return nullptr;
    const ViewHandle<TeamFrameHandle> frame = m_teamFrameFactory();
    TeamFrameHandle* view = frame.get();
    if (!view) return nullptr;
    QPointer<AppModel> self(&m_model);
    const QUuid id = team.id;
    view->setOnDrag([self, id](QPointF delta) {
        if (self) self->teams().dragTeam(id, delta.x(), delta.y());
    });
    view->setOnDragEnded([self, id] {
        if (self) self->teams().endTeamDrag(id);
    });
    view->setOnMenu([self, id](TeamMenuAction action) {
        if (self) self->teams().performTeamMenu(id, action);
    });
    m_model.fleet().teamFrames().insert(id, frame);
    return view;
}

void TeamsModel::dragTeam(const QUuid& teamId, double dx, double dy) {
    for (auto& [id, slot] : m_model.slots()) {
        if (!slot.controller || slot.controller->record().teamId != teamId) continue;
        ConsoleCardHandle* card = slot.card.get();
        if (card && card->isOnBoard()) card->setBoardFrame(card->boardFrame().translated(dx, dy));
    }
    if (const auto frame = m_model.fleet().teamFrames().constFind(teamId);
        frame != m_model.fleet().teamFrames().constEnd())
        if (TeamFrameHandle* view = frame->get()) view->setBoardFrame(view->boardFrame().translated(dx, dy));
}

void TeamsModel::endTeamDrag(const QUuid& teamId) {
    // Copied first: storing a frame runs the change road, which may touch the slots.
    std::vector<std::pair<std::shared_ptr<ConsoleController>, ViewHandle<ConsoleCardHandle>>> members;
    for (auto& [id, slot] : m_model.slots())
        if (slot.controller && slot.controller->record().teamId == teamId)
            members.emplace_back(slot.controller, slot.card);
    for (auto& [controller, card] : members) {
        ConsoleCardHandle* view = card.get();
        if (!view) continue;
        const QRectF r = view->boardFrame();
        const QRectF c = BoardBounds::clamp(r, BoardBounds::rect());
        if (c != r) view->setBoardFrame(c);
        controller->move(controller->record().frame.withRect(c));
    }
    refitTeam(teamId);
}

void TeamsModel::regroupAfterMove(const QUuid& consoleId, bool moved) {
    const auto slot = m_model.slots().find(consoleId);
    if (slot == m_model.slots().end() || !slot->second.controller) return;
    const std::optional<qsizetype> index = m_model.workspaceIndex(slot->second.workspaceId);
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
        for (const TeamRecord& team : m_model.workspaces()[*index].teams) {
            if (team.id == old)
                staysHome = team.frame.rect().contains(centre);
            else
                others.append({team.id, team.frame.rect()});
        }
        if (!staysHome) next = TeamLayout::team(frame, others);
    }
    if (next != old) controller->setTeam(next);
    if (old) refitTeam(*old);
    if (next && next != old) refitTeam(*next);
}

QString TeamsModel::teamStatusLabel(const QUuid& teamId) const {
    const auto location = teamLocation(teamId);
    if (!location) return {};
    const Workspace& holder = m_model.workspaces()[location->first];
    QList<ConsoleState> states;
    qsizetype paused = 0;
    for (const FleetMember& member : m_model.fleetMembers(holder.id)) {
        if (member.teamId != teamId) continue;
        states << member.state;
        if (member.isPaused && member.state == ConsoleState::ready) ++paused;
    }
    return TeamLayout::summary(holder.teams[location->second].name, states, paused);
}
}  // namespace mirvel
