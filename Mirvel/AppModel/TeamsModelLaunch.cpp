// Launching teams with their staggered seat starts, and adding consoles to a team.

#include "Mirvel/AppModel/TeamsModel.h"

#include "CobaltineKit/Accounts/ClaudeAccountSelection.h"
#include "CobaltineKit/Accounts/ClaudeAccountsModel.h"
#include "CobaltineKit/Board/BoardBounds.h"
#include "CobaltineKit/Board/BoardCamera.h"
#include "CobaltineKit/Board/ChromeInsets.h"
#include "CobaltineKit/Board/NameAllocator.h"
#include "CobaltineKit/Board/TeamPlanner.h"
#include "Mirvel/AppModel/BoardControl.h"
#include "Mirvel/AppModel/ConsoleColors.h"
#include "Mirvel/AppModel/ConsoleSlots.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OpenProject.h"

#include <QDateTime>
#include <QTimer>

#include <chrono>

namespace mirvel {

using namespace cobaltine;

namespace {

// The colour dots of a team's consoles, continuing the workspace's count.
QStringList colorDots() {
    QStringList dots;
    for (const char* dot : consoleColorDots) dots << QString::fromLatin1(dot);
    return dots;
}

}  // namespace

// A team's seats in seat order, each started no sooner than `seatDelayMs` × its index after the launch and no
// sooner than `seatDelayMs` after the seat before it started (a busy main thread must not bunch them up).
struct TeamsModel::SeatStarts {
    QList<QUuid> ids;
    qsizetype next = 0;
    std::chrono::steady_clock::time_point launched = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> lastStart;
};

std::optional<QUuid> TeamsModel::launchTeam(const QString& name, TeamRole role, const QList<TeamSeat>& seats,
                                            const std::optional<QUuid>& workspaceId) {
    if (!m_project.projectPath()) return std::nullopt;
    const std::optional<QUuid> target = workspaceId ? workspaceId : m_project.activeWorkspaceId();
    const Workspace* board = target ? m_project.workspace(*target) : nullptr;
    if (!board) return std::nullopt;
    const bool isActive = target == m_project.activeWorkspaceId();

    // Near the centre of what the board shows; inside its uncovered part when the team lands on it.
    BoardControl* view = boardControl();
    const QPointF centre = view ? view->centerPoint() : QPointF();
    std::optional<QRectF> usable;
    if (isActive && view)
        usable = BoardCamera::usableRect(view->visibleRect(), ChromeInsets::mainWindow(), view->magnification());

    TeamPlan plan = TeamPlanner::plan(TeamRequest{name, role, seats}, *board, usable, *m_project.projectPath(), centre,
                                      colorDots(), QDateTime::currentDateTimeUtc());
    // Claude seats run on the default Claude account, as every new console does.
    const std::optional<QUuid> defaultAccount = defaultClaudeAccount();
    for (ConsoleRecord& record : plan.consoles)
        record.claudeAccountId =
            ClaudeAccountSelection::defaultAccount().accountFor(record.agent, m_calls.practice, defaultAccount);
    m_project.editWorkspace(*target, [&](Workspace& changed) {
        changed.teams.append(plan.team);
        changed.consoles.append(plan.consoles);
    });
    if (isActive) syncTeamFrames();

    auto starts = std::make_shared<SeatStarts>();
    for (const ConsoleRecord& record : plan.consoles) {
        if (ConsoleSlot* slot = m_calls.mount(record, *target)) slot->layoutAndResize();
        starts->ids.append(record.id);
    }
    startNextSeat(starts);

    if (const Workspace* saved = m_project.workspace(*target)) m_project.scheduleSave(*saved);
    if (isActive) m_calls.fitCamera({plan.team.frame.rect()});
    m_slots.recount();
    m_fleet.bumpRevision();
    return plan.team.id;
}

void TeamsModel::startNextSeat(const std::shared_ptr<SeatStarts>& starts) {
    using namespace std::chrono;
    while (starts->next < starts->ids.size()) {
        const milliseconds delay(seatDelayMs);
        steady_clock::time_point due = starts->launched + delay * starts->next;
        if (starts->lastStart) due = std::max(due, *starts->lastStart + delay);
        const steady_clock::time_point now = steady_clock::now();
        if (now < due) {
            // Held weakly: a model that is gone starts nothing.
            QTimer::singleShot(ceil<milliseconds>(due - now), Qt::PreciseTimer, this,
                               [this, starts] { startNextSeat(starts); });
            return;
        }
        const QUuid id = starts->ids.at(starts->next++);
        // A console closed before its turn never starts.
        const auto found = m_slots.find(id);
        if (found == m_slots.end() || !found->second.controller) continue;
        const std::shared_ptr<ConsoleController> controller = found->second.controller;
        controller->start(ConsoleController::StartMode::fresh);
        starts->lastStart = steady_clock::now();
    }
}

void TeamsModel::addToTeam(const QUuid& teamId, AgentKind agent) {
    if (!m_project.projectPath()) return;
    const auto location = teamLocation(teamId);
    if (!location) return;
    const Workspace& home = m_project.workspaces().at(location->first);
    const QUuid workspaceId = home.id;
    QRectF members;
    QStringList names;
    for (const ConsoleRecord& record : home.consoles) {
        names.append(record.name);
        if (record.teamId == teamId)
            members = members.isNull() ? record.frame.rect() : members.united(record.frame.rect());
    }
    if (members.isNull()) return;

    // Right of the team's cards, top-aligned with them, pushed back inside the board.
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.agent = agent;
    record.name = NameAllocator::nextName(names);
    record.colorDot = consoleColorDot(home.consoles.size());
    record.frame =
        BoardRect::fromRect(BoardBounds::clamp(QRectF(members.right() + TeamLayout::gap, members.top(),
                                                      TeamPlanner::cardSize.width(), TeamPlanner::cardSize.height()),
                                               BoardBounds::rect()));
    record.cwd = *m_project.projectPath();
    record.createdAt = QDateTime::currentDateTimeUtc();
    record.lastState = ConsoleState::ready;
    record.teamId = teamId;
    record.claudeAccountId =
        ClaudeAccountSelection::defaultAccount().accountFor(agent, m_calls.practice, defaultClaudeAccount());
    m_project.editWorkspace(workspaceId, [&](Workspace& changed) { changed.consoles.append(record); });
    if (ConsoleSlot* slot = m_calls.mount(record, workspaceId)) {
        slot->layoutAndResize();
        const std::shared_ptr<ConsoleController> controller = slot->controller;
        controller->start(ConsoleController::StartMode::fresh);
    }
    refitTeam(teamId);
    m_slots.recount();
}

}  // namespace mirvel
