// Board presets: deploying one (or one by name) onto the active board, and saving the board as one.

#include "Mirvel/AppModel/AppModel.h"

#include "CobaltineKit/Base/TextFold.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "CobaltineKit/Store/WorkspaceStore.h"
#include "Mirvel/AppModel/FleetState.h"

namespace mirvel {

using namespace cobaltine;

void AppModel::deployPreset(const PresetRecord& preset) {
    // Each team lands free of everything already on the board, the earlier teams of this deploy included.
    QList<std::optional<QUuid>> teamIds;
    for (const PresetTeam& team : preset.teams)
        teamIds.append(team.seats.isEmpty() ? std::nullopt
                                            : launchTeam(team.name, team.role, team.seats, std::nullopt));

    if (m_activeWorkspaceId) {
        if (const Workspace* shown = workspace(*m_activeWorkspaceId)) {
            QList<QRectF> frames;
            for (const TeamRecord& team : shown->teams) frames.append(team.frame.rect());
            for (const OrchestratorRecord& orchestrator : shown->orchestrators)
                frames.append(orchestrator.frame.rect());
            fitCamera(frames);
        }
    }
    m_fleet->bumpRevision();
}

PresetDeployResult AppModel::deployPresetNamed(const QString& name) {
    const QString wanted = TextFold::fold(name);
    for (const PresetRecord& preset : PresetStore(m_store->root()).all()) {
        if (TextFold::fold(preset.name) != wanted) continue;
        deployPreset(preset);
        return PresetDeployResult::deployed;
    }
    return PresetDeployResult::notFound;
}

void AppModel::saveBoardAsPreset() {
    const Workspace* shown = m_activeWorkspaceId ? workspace(*m_activeWorkspaceId) : nullptr;
    if (!shown || shown->teams.isEmpty()) {
        setNotice(QStringLiteral("A preset saves teams and orchestrators \u2014 this board has no team yet."));
        return;
    }
    const QUuid shownId = shown->id;
    const std::optional<QString> answer =
        askText(QStringLiteral("Save this board as a preset"),
                QStringLiteral("Teams, their seats and orchestrator links are saved. Conversations are not."),
                shown->name, QStringLiteral("Save"));
    if (!answer) return;
    // The board may have changed while the question was open.
    shown = workspace(shownId);
    if (!shown) return;
    if (const auto error = PresetStore(m_store->root()).save(PresetRecord(*answer, *shown)))
        setNotice(QStringLiteral("Couldn't save the preset: ") + error->localizedDescription());
    m_fleet->bumpRevision();
}

}  // namespace mirvel
