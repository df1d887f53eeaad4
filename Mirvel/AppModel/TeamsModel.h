#pragma once

#include "CobaltineKit/Records/ConsoleRecord.h"
#include "CobaltineKit/Records/PresetRecord.h"
#include "CobaltineKit/Records/TeamRecord.h"
#include "Mirvel/AppModel/TeamFrameHandle.h"
#include "Mirvel/AppModel/ViewHandle.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace mirvel {

class AppModel;

// Whether a preset of the asked name was found and deployed.
enum class PresetDeployResult { deployed, notFound };

// The teams of the open project: their frames kept in step with their cards, launching and growing teams, the
// team menu, and presets deployed onto the board or saved from it. Owned by the AppModel; main thread.
class TeamsModel {
public:
    using TeamFrameFactory = std::function<ViewHandle<TeamFrameHandle>()>;

    explicit TeamsModel(AppModel& model) : m_model(model) {}

    void setTeamFrameFactory(TeamFrameFactory factory) { m_teamFrameFactory = std::move(factory); }
    // (workspace index, team index) of the first team with that id.
    std::optional<std::pair<qsizetype, qsizetype>> teamLocation(const QUuid& teamId) const;
    void refitTeam(const QUuid& teamId);
    void syncTeamFrames();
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

    AppModel& m_model;
    TeamFrameFactory m_teamFrameFactory;
};

}  // namespace mirvel
