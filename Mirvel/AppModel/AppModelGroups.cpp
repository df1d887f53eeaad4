// Actions on a team from its menu, and on groups of consoles: close, pause, resume, focus.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/CountPhrase.h"
#include "Mirvel/AppModel/FleetState.h"

namespace mirvel {

using namespace cobaltine;

std::optional<QString> AppModel::askText(const QString& message, const std::optional<QString>& informative,
                                         const QString& text, const QString& confirmTitle) {
    if (!m_textAsker) return std::nullopt;
    std::optional<QString> answer = m_textAsker(message, informative, text, confirmTitle);
    if (answer) *answer = answer->trimmed();
    if (answer && answer->isEmpty()) return std::nullopt;
    return answer;
}

void AppModel::performTeamMenu(const QUuid& teamId, TeamMenuAction action) {
    const Workspace* home = nullptr;
    const TeamRecord* team = nullptr;
    for (const Workspace& candidate : m_workspaces) {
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
    case TeamMenuAction::fit: fitCamera({teamFrame}); break;
    case TeamMenuAction::pause: pauseConsoles(members); break;
    case TeamMenuAction::resume: resumeConsoles(members); break;
    case TeamMenuAction::ungroup:
        for (const QUuid& id : members) {
            const auto found = m_slots.find(id);
            if (found != m_slots.end() && found->second.controller) found->second.controller->setTeam(std::nullopt);
        }
        // No member is left: the team, its frame and its links go; the consoles stay where they are.
        refitTeam(teamId);
        break;
    case TeamMenuAction::close:
        closeConsoles(members, QStringLiteral("Close the team ") + teamName + QStringLiteral(" and its ") +
                                   countPhrase(members.size(), QStringLiteral("console"), QStringLiteral("consoles")) +
                                   QStringLiteral("?"));
        break;
    }
}

void AppModel::renameTeam(const QUuid& teamId) {
    QString current;
    bool found = false;
    for (const Workspace& candidate : m_workspaces) {
        for (const TeamRecord& record : candidate.teams) {
            if (record.id != teamId || found) continue;
            current = record.name;
            found = true;
        }
    }
    if (!found) return;
    const std::optional<QString> answer =
        askText(QStringLiteral("Rename team"), std::nullopt, current, QStringLiteral("Rename"));
    if (!answer) return;
    // The team may have gone while the question was open.
    QList<Workspace> next = m_workspaces;
    for (Workspace& candidate : next) {
        for (TeamRecord& record : candidate.teams) {
            if (record.id != teamId) continue;
            record.name = *answer;
            const Workspace saved = candidate;
            setWorkspaces(next);
            scheduleSave(saved);
            m_fleet->bumpRevision();
            return;
        }
    }
}

bool AppModel::closeConsoles(const QList<QUuid>& ids, const std::optional<QString>& question) {
    QList<QUuid> live;
    for (const QUuid& id : ids)
        if (m_slots.count(id)) live.append(id);
    if (live.isEmpty()) return false;
    const QString asked = question
                              ? *question
                              : QStringLiteral("Stop ") +
                                    countPhrase(live.size(), QStringLiteral("console"), QStringLiteral("consoles")) +
                                    QStringLiteral("? Their processes will end.");
    if (!confirm(asked, QStringLiteral("Stop"))) return false;
    for (const QUuid& id : live) removeConsole(id);
    return true;
}

void AppModel::pauseConsoles(const QList<QUuid>& ids) {
    for (const QUuid& id : ids) {
        const auto found = m_slots.find(id);
        if (found != m_slots.end() && found->second.controller) found->second.controller->pause();
    }
    m_fleet->bumpRevision();
}

void AppModel::resumeConsoles(const QList<QUuid>& ids) {
    for (const QUuid& id : ids) {
        const auto found = m_slots.find(id);
        if (found != m_slots.end() && found->second.controller) found->second.controller->unpause();
    }
    m_fleet->bumpRevision();
}

void AppModel::focusConsole(const QUuid& id) {
    const auto found = m_slots.find(id);
    if (found == m_slots.end()) return;
    const QUuid workspaceId = found->second.workspaceId;
    const ViewHandle<ConsoleCardHandle> card = found->second.card;
    if (workspaceId != m_activeWorkspaceId) selectWorkspace(workspaceId);
    ConsoleCardHandle* view = card.get();
    BoardControl* board = m_board.get();
    if (!view || !board) return;
    fitCamera({view->boardFrame()});
    board->selectCard(view);
    board->focusCard(view);
    board->refreshFocusIcons();
}

QList<QUuid> AppModel::activeConsoleIds() const {
    QList<QUuid> ids;
    if (!m_activeWorkspaceId) return ids;
    if (const Workspace* shown = workspace(*m_activeWorkspaceId))
        for (const ConsoleRecord& record : shown->consoles) ids.append(record.id);
    return ids;
}

}  // namespace mirvel
