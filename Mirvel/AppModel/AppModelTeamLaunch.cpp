// Launching teams and adding consoles to them.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "CobaltineKit/Board/NameAllocator.h"
#include "CobaltineKit/Board/TeamPlanner.h"
#include "Mirvel/AppModel/FleetState.h"

#include <QDateTime>

namespace mirvel {

using namespace cobaltine;

namespace {

// The colour dots of new consoles, by the number of consoles already in the workspace.
const QStringList& teamColorDots() {
    static const QStringList dots{QStringLiteral("#e8a33c"), QStringLiteral("#e85d75"), QStringLiteral("#4cc38a"),
                                  QStringLiteral("#5b9cf6"), QStringLiteral("#a3cf4a"), QStringLiteral("#3fc7c7"),
                                  QStringLiteral("#f07c4c"), QStringLiteral("#c9c9c9")};
    return dots;
}

}  // namespace

std::optional<QUuid> AppModel::launchTeam(const QString& name, TeamRole role, const QList<TeamSeat>& seats,
                                          const std::optional<QUuid>& workspaceId) {
    if (!m_projectPath) return std::nullopt;
    const std::optional<QUuid> target = workspaceId ? workspaceId : m_activeWorkspaceId;
    if (!target || !workspace(*target)) return std::nullopt;
    const bool isActive = target == m_activeWorkspaceId;

    // Near the centre of what the board shows; inside its uncovered part when the team lands on it.
    BoardControl* board = m_board.get();
    const QPointF centre = board ? board->centerPoint() : QPointF();
    std::optional<QRectF> usable;
    if (isActive && board)
        usable = BoardCamera::usableRect(board->visibleRect(), ChromeInsets::mainWindow(), board->magnification());

    QList<Workspace> next = m_workspaces;
    Workspace* changed = nullptr;
    for (Workspace& candidate : next)
        if (candidate.id == *target && !changed) changed = &candidate;
    TeamPlan plan = TeamPlanner::plan(TeamRequest{name, role, seats}, *changed, usable, *m_projectPath, centre,
                                      teamColorDots(), QDateTime::currentDateTimeUtc());
    // Claude seats run on the default account; the practice board has none. No account model yet: none.
    for (ConsoleRecord& record : plan.consoles) record.claudeAccountId = std::nullopt;
    changed->teams.append(plan.team);
    changed->consoles.append(plan.consoles);
    const Workspace saved = *changed;
    setWorkspaces(next);

    scheduleSave(saved);
    m_fleet->bumpRevision();
    return plan.team.id;
}

void AppModel::addToTeam(const QUuid& teamId, AgentKind agent) {
    if (!m_projectPath) return;
    QList<Workspace> next = m_workspaces;
    Workspace* home = nullptr;
    for (Workspace& candidate : next) {
        for (const TeamRecord& team : candidate.teams)
            if (team.id == teamId && !home) home = &candidate;
    }
    if (!home) return;
    QRectF members;
    QStringList names;
    for (const ConsoleRecord& record : home->consoles) {
        names.append(record.name);
        if (record.teamId != teamId) continue;
        members = members.isNull() ? record.frame.rect() : members.united(record.frame.rect());
    }
    if (members.isNull()) return;

    // Right of the team's cards, top-aligned with them, pushed back inside the board.
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = agent;
    record.name = NameAllocator::nextName(names);
    record.colorDot = teamColorDots().at(home->consoles.size() % teamColorDots().size());
    record.frame =
        BoardRect::fromRect(BoardBounds::clamp(QRectF(members.right() + TeamLayout::gap, members.top(),
                                                      TeamPlanner::cardSize.width(), TeamPlanner::cardSize.height()),
                                               BoardBounds::rect()));
    record.cwd = *m_projectPath;
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.teamId = teamId;
    home->consoles.append(record);
    const Workspace saved = *home;
    setWorkspaces(next);
    scheduleSave(saved);
}

}  // namespace mirvel
