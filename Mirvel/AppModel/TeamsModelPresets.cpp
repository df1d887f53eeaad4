// Board presets: deploying one (or one by name) onto the active board, and saving the board as one.

#include "Mirvel/AppModel/TeamsModel.h"

#include "CobaltineKit/Base/TextFold.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/FleetState.h"
#include "Mirvel/AppModel/OpenProject.h"

namespace mirvel {

using namespace cobaltine;

// Puts a preset's teams and orchestrators on the active board, and saves such a board as a preset.
// deployPreset launches the teams first, because orchestrators refer to them by position, then
// adds and links the orchestrators and fits the camera. deployPresetNamed picks the preset by name
// and hands it on, while saveBoardAsPreset goes the other way, from board to store.
void TeamsModel::deployPreset(const PresetRecord& preset) {
    // Each team lands free of everything already on the board, the earlier teams of this deploy included.
    QList<std::optional<QUuid>> teamIds;
    // A team without seats, or one that failed to launch, still takes a place in the list, so
    // positions keep matching the preset. If the second of three teams has no seats, index 2 still
    // links the third.
    for (const PresetTeam& team : preset.teams)
        teamIds.append(team.seats.isEmpty() ? std::nullopt
                                            : launchTeam(team.name, team.role, team.seats, std::nullopt));

    for (const PresetOrchestrator& wanted : preset.orchestrators) {
        const std::optional<QUuid> orchestrator = m_calls.addOrchestrator();
        // One orchestrator that can't be added does not stop the rest.
        if (!orchestrator) continue;
        const auto at = m_project.orchestratorLocation(*orchestrator);
        if (!at) continue;
        const QUuid workspaceId = m_project.workspaces()[at->first].id;
        m_project.editWorkspace(workspaceId,
                              [&](Workspace& workspace) { workspace.orchestrators[at->second].name = wanted.name; });
        if (const Workspace* workspace = m_project.workspace(workspaceId)) m_project.scheduleSave(*workspace);
        // Indexes come from a file: one that names no launched team links nothing; one listed twice toggles.
        for (const qint64 index : wanted.teamIndexes) {
            if (index < 0 || index >= teamIds.size() || !teamIds[index]) continue;
            m_calls.toggleOrchestratorLink(*orchestrator, std::nullopt, *teamIds[index]);
        }
    }

    if (m_project.activeWorkspaceId()) {
        if (const Workspace* shown = m_project.workspace(*m_project.activeWorkspaceId())) {
            // Covers everything on the board, older teams included, and so replaces the view that
            // each launch fitted to its own team.
            QList<QRectF> frames;
            for (const TeamRecord& team : shown->teams) frames.append(team.frame.rect());
            for (const OrchestratorRecord& orchestrator : shown->orchestrators)
                frames.append(orchestrator.frame.rect());
            m_calls.fitCamera(frames);
        }
    }
    m_fleet.bumpRevision();
}

PresetDeployResult TeamsModel::deployPresetNamed(const QString& name) {
    const QString wanted = TextFold::fold(name);
    for (const PresetRecord& preset : PresetStore(m_project.store()->root()).all()) {
        if (TextFold::fold(preset.name) != wanted) continue;
        deployPreset(preset);
        // Says only that the name matched; a team that failed to launch does not change the
        // result.
        return PresetDeployResult::deployed;
    }
    return PresetDeployResult::notFound;
}

void TeamsModel::saveBoardAsPreset() {
    const Workspace* shown = m_project.activeWorkspaceId() ? m_project.workspace(*m_project.activeWorkspaceId()) : nullptr;
    // A board with orchestrators but no team is turned away as well.
    if (!shown || shown->teams.isEmpty()) {
        m_calls.setNotice(QStringLiteral("A preset saves teams and orchestrators \u2014 this board has no team yet."));
        return;
    }
    // Kept because `shown` may no longer be valid once the question has been answered.
    const QUuid shownId = shown->id;
    const std::optional<QString> answer =
        m_calls.askText(QStringLiteral("Save this board as a preset"),
                        QStringLiteral("Teams, their seats and orchestrator links are saved. Conversations are not."),
                        shown->name, QStringLiteral("Save"));
    if (!answer) return;
    // The board may have changed while the question was open.
    shown = m_project.workspace(shownId);
    // If the board went away in the meantime, nothing is saved.
    if (!shown) return;
    if (const auto error = PresetStore(m_project.store()->root()).save(PresetRecord(*answer, *shown)))
        m_calls.setNotice(QStringLiteral("Couldn't save the preset: ") + error->localizedDescription());
    m_fleet.bumpRevision();
}

}  // namespace mirvel
