// What each board action of an orchestrator's command does to the board, through the model's own operations.
// Main thread.

#include "Mirvel/AppModel/OrchestratorCommands.h"

#include "CobaltineKit/Orchestrator/OrchestratorRouter.h"
#include "Mirvel/AppModel/AppModel.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/Handoffs.h"
#include "Mirvel/AppModel/TeamsModel.h"

#include <QSet>

#include <type_traits>

namespace mirvel {

using namespace cobaltine;
using Kind = OrchestratorLogLine::Kind;

namespace {

// Each identity once, in the order first given.
QList<QUuid> distinct(const QList<QUuid>& ids) {
    // Linear search per id, which keeps the given order: [a, b, a] becomes [a, b].
    QList<QUuid> once;
    for (const QUuid& id : ids)
        if (!once.contains(id)) once.append(id);
    return once;
}

}  // namespace

// Picks the branch by the action's type at compile time. Each branch reports whether the fleet's
// revision should rise, and a branch that returns false leaves it as it was.
void OrchestratorCommands::executeBoardAction(const ResolvedAction& action, const QUuid& orchestrator,
                                              const QUuid& workspaceId) {
    using A = ResolvedAction;
    // The next command goes into the card's input line too: only "focus" moves the keyboard.
    const AppModel::KeyboardStays keyboardStays(m_model);
    const bool done = std::visit(
        [&](const auto& value) -> bool {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, A::Spawn>) {
                return execute(value, workspaceId);
            } else if constexpr (std::is_same_v<T, A::CreateTeam>) {
                const std::optional<QUuid> team = m_model.teams().launchTeam(value.request.name, value.request.role,
                                                                             value.request.seats, workspaceId);
                // The link is made when a team id came back. Without one the branch still returns
                // true, so the revision rises either way.
                if (team) m_model.toggleOrchestratorLink(orchestrator, std::nullopt, *team);
                return true;
            } else if constexpr (std::is_same_v<T, A::AddToTeam>) {
                return execute(value);
            } else if constexpr (std::is_same_v<T, A::Ungroup>) {
                m_model.teams().performTeamMenu(value.teamId, TeamMenuAction::ungroup);
                return true;
            } else if constexpr (std::is_same_v<T, A::Link>) {
                return executeLinks(value.consoleIds, value.teamIds, orchestrator, true);
            } else if constexpr (std::is_same_v<T, A::Unlink>) {
                return executeLinks(value.consoleIds, value.teamIds, orchestrator, false);
            } else if constexpr (std::is_same_v<T, A::Send>) {
                return executeSend(value.consoleIds, value.text, orchestrator);
            } else if constexpr (std::is_same_v<T, A::Pause>) {
                m_model.pauseConsoles(value.consoleIds);
                return true;
            } else if constexpr (std::is_same_v<T, A::Resume>) {
                m_model.resumeConsoles(value.consoleIds);
                return true;
            } else if constexpr (std::is_same_v<T, A::Stop>) {
                // The OK was asked for before the action was parked; no second question here.
                for (const QUuid& id : value.consoleIds) m_model.removeConsole(id);
                return true;
            } else if constexpr (std::is_same_v<T, A::CloseTeam>) {
                return executeCloseTeam(value.teamId);
            } else if constexpr (std::is_same_v<T, A::Focus>) {
                m_model.focusConsole(value.consoleId);
                return true;
            } else if constexpr (std::is_same_v<T, A::Handoff>) {
                m_model.handoffs().startHandoff(value.from, value.to, ClaudeAccountSelection::defaultAccount(),
                                                orchestrator);
                return true;
            } else if constexpr (std::is_same_v<T, A::DeployPreset>) {
                // Just the not-found result is logged here; any other result passes without a line
                // in this orchestrator's log.
                if (m_model.teams().deployPresetNamed(value.name) == PresetDeployResult::notFound)
                    m_model.appendOrchestratorLog(orchestrator, Kind::error,
                                                  QStringLiteral("No preset called ") + value.name);
                return true;
            } else if constexpr (std::is_same_v<T, A::Message>) {
                return executeMessage(value.text, orchestrator);
            } else if constexpr (std::is_same_v<T, A::OpenMap>) {
                m_model.fleet().setMapOpen(true);
                return true;
            } else {
                // The last branch takes whatever type is left, so this assertion stops the build
                // if a new action type is added to the variant without a branch of its own.
                static_assert(std::is_same_v<T, A::OpenLoops>);
                m_model.fleet().setLoopsOpen(true);
                return true;
            }
        },
        action.value);
    if (done) m_model.fleet().bumpRevision();
}

// The count is used as given: zero or less places nothing and still returns true, so the revision
// is raised.
bool OrchestratorCommands::execute(const ResolvedAction::Spawn& spawn, const QUuid& workspaceId) {
    for (int i = 0; i < spawn.count; ++i) {
        // Each console is on the board before the next is placed, so each finds a free spot of its own.
        if (spawn.teamId)
            m_model.teams().addToTeam(*spawn.teamId, spawn.agent);
        else
            m_model.spawnConsole(spawn.agent, std::nullopt, workspaceId, std::nullopt,
                                 ClaudeAccountSelection::defaultAccount());
    }
    return true;
}

// Moves live consoles into a team. Example: a console of team A added to team B gets setTeam(B),
// then A is refitted at once; B is refitted a single time after the loop, when its new members are
// in.
bool OrchestratorCommands::execute(const ResolvedAction::AddToTeam& add) {
    for (const QUuid& id : add.consoleIds) {
        const auto slot = m_model.consoleSlots().find(id);
        // A console without a slot or without a controller is skipped, and the others are still
        // moved.
        if (slot == m_model.consoleSlots().end() || !slot->second.controller) continue;
        // Copied before setTeam, which replaces the team the record names; read afterwards, the
        // former team would be lost and never refitted.
        const std::optional<QUuid> former = slot->second.controller->record().teamId;
        slot->second.controller->setTeam(add.teamId);
        // A team left without members goes.
        if (former && *former != add.teamId) m_model.teams().refitTeam(*former);
    }
    m_model.teams().refitTeam(add.teamId);
    return true;
}

// The model offers a toggle, not a set, so each id is toggled only when its present state differs
// from the wanted one. Linking an id already linked compares true with true and leaves it alone; a
// blind toggle would unlink it.
bool OrchestratorCommands::executeLinks(const QList<QUuid>& consoles, const QList<QUuid>& teams,
                                        const QUuid& orchestrator, bool link) {
    for (const QUuid& id : distinct(consoles)) {
        // Looked up again on each round, because the toggle before it may have changed the stored
        // records and a kept pointer might no longer hold. If the orchestrator is gone, the rest
        // is given up, though links toggled earlier stay toggled.
        const OrchestratorRecord* record = m_model.orchestrator(orchestrator);
        if (!record) return false;
        if (record->linkedConsoleIds.contains(id) != link)
            m_model.toggleOrchestratorLink(orchestrator, id, std::nullopt);
    }
    for (const QUuid& id : distinct(teams)) {
        const OrchestratorRecord* record = m_model.orchestrator(orchestrator);
        if (!record) return false;
        if (record->linkedTeamIds.contains(id) != link) m_model.toggleOrchestratorLink(orchestrator, std::nullopt, id);
    }
    // With both lists empty no lookup has happened yet, so this still reports whether the
    // orchestrator exists.
    return m_model.orchestrator(orchestrator) != nullptr;
}

bool OrchestratorCommands::executeSend(const QList<QUuid>& consoles, const QString& text, const QUuid& orchestrator) {
    // A set makes the membership test cheap and merges repeated ids, so a console named twice is
    // kept once. Recipients follow the order of fleetMembers, not that of the command, and ids it
    // does not list drop out silently.
    const QSet<QUuid> wanted(consoles.cbegin(), consoles.cend());
    QList<FleetMember> members = m_model.fleetMembers();
    members.removeIf([&](const FleetMember& member) { return !wanted.contains(member.id); });
    m_model.deliverToMembers(text, members, orchestrator);
    return true;
}

// Unlike executeSend, the recipients are not named by the action: the router picks them from the
// orchestrator's links among the members of the board it lies on. False when no open workspace
// holds the orchestrator.
bool OrchestratorCommands::executeMessage(const QString& text, const QUuid& orchestrator) {
    const auto at = m_model.project().orchestratorLocation(orchestrator);
    if (!at) return false;
    const Workspace& board = m_model.workspaces()[at->first];
    const QList<FleetMember> members =
        OrchestratorRouter::linkedMembers(board.orchestrators[at->second], board.id, m_model.fleetMembers(board.id));
    m_model.deliverToMembers(text, members, orchestrator);
    return true;
}

bool OrchestratorCommands::executeCloseTeam(const QUuid& teamId) {
    // The ids are gathered first and removed afterwards, since removing a console inside the loops
    // could change the very lists being walked. Every open workspace is searched, not just the
    // orchestrator's own, and a team without consoles removes nothing yet counts as done.
    QList<QUuid> ids;
    for (const Workspace& board : m_model.workspaces())
        for (const ConsoleRecord& record : board.consoles)
            if (record.teamId == teamId) ids.append(record.id);
    for (const QUuid& id : ids) m_model.removeConsole(id);
    return true;
}

}  // namespace mirvel
