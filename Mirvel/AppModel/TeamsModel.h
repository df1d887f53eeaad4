#pragma once

#include "CobaltineKit/Board/FleetMember.h"
#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/AppModel/ViewHandle.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mirvel {

class BoardControl;
class ConsoleSlots;
class FleetState;
class OpenProject;
struct ConsoleSlot;

// Whether a preset of the asked name was found and deployed.
enum class PresetDeployResult { deployed, notFound };

// The teams of the open project: their frames kept in step with their cards, launching and growing teams, the
// team menu, and presets deployed onto the board or saved from it. Owned by the AppModel; main thread.
class TeamsModel : public QObject {
public:
    using TeamFrameFactory = std::function<ViewHandle<TeamFrameHandle>()>;

    // The model's operations the teams use, filled by the AppModel.
    struct Calls {
        // The practice board's model: a console's account is never the user's own.
        bool practice = false;
        // The default Claude account, which team seats run on.
        std::function<std::optional<QUuid>()> defaultClaudeAccount;
        std::function<BoardControl*()> board;
        // The live triple for a stored record, not started (AppModel::mount).
        std::function<ConsoleSlot*(const cobaltine::ConsoleRecord&, const QUuid& workspaceId)> mount;
        std::function<void(const QList<QRectF>&)> fitCamera;
        std::function<QList<cobaltine::FleetMember>(const QUuid& workspaceId)> fleetMembers;
        std::function<void(const QList<QUuid>&)> pauseConsoles;
        std::function<void(const QList<QUuid>&)> resumeConsoles;
        std::function<bool(const QList<QUuid>&, const std::optional<QString>& question)> closeConsoles;
        // The short text question: message, informative text, current text, confirming button.
        std::function<std::optional<QString>(const QString&, const std::optional<QString>&, const QString&,
                                             const QString&)>
            askText;
        std::function<std::optional<QUuid>()> addOrchestrator;
        std::function<void(const QUuid& orchestrator, const std::optional<QUuid>& console,
                           const std::optional<QUuid>& team)>
            toggleOrchestratorLink;
        std::function<void(const std::optional<QString>&)> setNotice;
    };

    TeamsModel(OpenProject& project, ConsoleSlots& slots, FleetState& fleet, Calls calls);

    void setTeamFrameFactory(TeamFrameFactory factory) { m_teamFrameFactory = std::move(factory); }
    // (workspace index, team index) of the first team with that id.
    std::optional<std::pair<qsizetype, qsizetype>> teamLocation(const QUuid& teamId) const;
    // The team's frame round its members' cards; a team without members goes, with its frame and links.
    void refitTeam(const QUuid& teamId);
    // Every team of the active workspace refitted.
    void refitWorkspaceTeams();
    // A team that went: its frame off the board, and the links to it of the orchestrators of the workspace at
    // `workspaceIndex` dropped (none outside the workspaces).
    void forgetTeam(const QUuid& teamId, qsizetype workspaceIndex);
    void syncTeamFrames();
    std::optional<QUuid> defaultClaudeAccount() const {
        return m_calls.defaultClaudeAccount ? m_calls.defaultClaudeAccount() : std::nullopt;
    }
    TeamFrameHandle* makeTeamFrame(const cobaltine::TeamRecord& team);
    void dragTeam(const QUuid& teamId, double dx, double dy);
    void endTeamDrag(const QUuid& teamId);
    void regroupAfterMove(const QUuid& consoleId, bool moved);
    QString teamStatusLabel(const QUuid& teamId) const;

    // A new team with one console per seat (at most 12) on the workspace (none: the active one); each seat
    // starts 200 ms after the one before. Its id, or none without a project or workspace.
    static constexpr int seatDelayMs = 200;
    std::optional<QUuid> launchTeam(const QString& name, cobaltine::TeamRole role,
                                    const QList<cobaltine::TeamSeat>& seats, const std::optional<QUuid>& workspaceId);
    // One more console of `agent` right of the team's cards, started at once.
    void addToTeam(const QUuid& teamId, cobaltine::AgentKind agent);
    // The team menu.
    void performTeamMenu(const QUuid& teamId, TeamMenuAction action);
    void renameTeam(const QUuid& teamId);

    void deployPreset(const cobaltine::PresetRecord& preset);
    // The first preset (built-in ones first) whose folded name is the folded `name`, deployed.
    PresetDeployResult deployPresetNamed(const QString& name);
    // Asks for a name and saves the active board's teams as a new preset.
    void saveBoardAsPreset();

private:
    struct SeatStarts;
    void startNextSeat(const std::shared_ptr<SeatStarts>& starts);
    BoardControl* boardControl() const { return m_calls.board ? m_calls.board() : nullptr; }

    OpenProject& m_project;
    ConsoleSlots& m_slots;
    FleetState& m_fleet;
    const Calls m_calls;
    TeamFrameFactory m_teamFrameFactory;
};

}  // namespace mirvel
