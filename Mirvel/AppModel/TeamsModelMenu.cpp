// Actions on a team from its menu: rename, add a console, fit, pause, resume, ungroup and close.

#include "Mirvel/AppModel/TeamsModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OpenProject.h"

namespace mirvel {

using namespace cobaltine;

void TeamsModel::performTeamMenu(const QUuid& teamId, TeamMenuAction action) {
    const Workspace* home = nullptr;
    const TeamRecord* team = nullptr;
    for (const Workspace& candidate : m_project.workspaces()) {
        for (const TeamRecord& record : candidate.teams) {
            if (record.id != teamId || team) continue;
            home = &candidate;
            team = &record;
        }
    }
    if (!team) return;
    QList<QUuid> members;
    for (const ConsoleRecord& record : home->consoles)
        if (record.teamId == teamId) members.append(record.id);
    // The records may be replaced by what follows: copies only.
    const QString teamName = team->name;
    const QRectF teamFrame = team->frame.rect();

    switch (action) {
    case TeamMenuAction::rename: renameTeam(teamId); break;
    case TeamMenuAction::addClaude: addToTeam(teamId, AgentKind::claude); break;
    case TeamMenuAction::addCodex: addToTeam(teamId, AgentKind::codex); break;
    case TeamMenuAction::fit: m_calls.fitCamera({teamFrame}); break;
    case TeamMenuAction::pause: m_calls.pauseConsoles(members); break;
    case TeamMenuAction::resume: m_calls.resumeConsoles(members); break;
    case TeamMenuAction::ungroup:
        for (const QUuid& id : members) {
            const auto found = m_slots.find(id);
            if (found != m_slots.end() && found->second.controller)
                found->second.controller->setTeam(std::nullopt);
        }
        // No member is left: the team, its frame and its links go; the consoles stay where they are.
        refitTeam(teamId);
        break;
    case TeamMenuAction::close:
        m_calls.closeConsoles(members,
                              QStringLiteral("Close the team ") + teamName + QStringLiteral(" and its ") +
                                  countPhrase(members.size(), QStringLiteral("console"), QStringLiteral("consoles")) +
                                  QStringLiteral("?"));
        break;
    }
}

void TeamsModel::renameTeam(const QUuid& teamId) {
    QString current;
    bool found = false;
    for (const Workspace& candidate : m_project.workspaces()) {
        for (const TeamRecord& record : candidate.teams) {
            if (record.id != teamId || found) continue;
            current = record.name;
            found = true;
        }
    }
    if (!found) return;
    const std::optional<QString> answer =
        m_calls.askText(QStringLiteral("Rename team"), std::nullopt, current, QStringLiteral("Rename"));
    if (!answer) return;
    // The team may have gone while the question was open.
    QList<Workspace> next = m_project.workspaces();
    for (Workspace& candidate : next) {
        for (TeamRecord& record : candidate.teams) {
            if (record.id != teamId) continue;
            record.name = *answer;
            const Workspace saved = candidate;
            m_project.setWorkspaces(next);
            m_project.scheduleSave(saved);
            // The frame's header shows the new name at once.
            if (saved.id == m_project.activeWorkspaceId()) syncTeamFrames();
            m_fleet.bumpRevision();
            return;
        }
    }
}

}  // namespace mirvel
