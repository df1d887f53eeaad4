#pragma once

#include "CobaltineKit/Records/OrchestratorRecord.h"
#include "CobaltineKit/Records/Workspace.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace cobaltine {
class DebouncedSaver;
class WorkspaceStore;
}  // namespace cobaltine

namespace mirvel {

// The project an application model has open: its folder, its workspaces in tab order, the one shown, and the
// saving of a workspace now or a quiet time after its last change. Made and owned by the AppModel, which opens
// and closes projects through it; its satellites read and change the boards here. Main thread; observed
// properties notify only when the value changes.
class OpenProject : public QObject {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 500;

    explicit OpenProject(std::shared_ptr<cobaltine::WorkspaceStore> store, QObject* parent = nullptr);
    ~OpenProject() override;

    const std::shared_ptr<cobaltine::WorkspaceStore>& store() const { return m_store; }
    cobaltine::DebouncedSaver& saver() const { return *m_saver; }

    // Observed.
    const std::optional<QString>& projectPath() const { return m_projectPath; }
    void setProjectPath(const std::optional<QString>& path);
    const QList<cobaltine::Workspace>& workspaces() const { return m_workspaces; }
    void setWorkspaces(const QList<cobaltine::Workspace>& workspaces);
    const std::optional<QUuid>& activeWorkspaceId() const { return m_activeWorkspaceId; }
    void setActiveWorkspaceId(const std::optional<QUuid>& id);

    // The workspace with that id, or null.
    const cobaltine::Workspace* workspace(const QUuid& id) const;
    // The workspace shown, or null.
    const cobaltine::Workspace* activeWorkspace() const;
    std::optional<qsizetype> workspaceIndex(const std::optional<QUuid>& id) const;
    // (workspace index, orchestrator index) of the first orchestrator with that id; none when no open workspace
    // holds it.
    std::optional<std::pair<qsizetype, qsizetype>> orchestratorLocation(const QUuid& orchestrator) const;
    // The stored record, or null.
    const cobaltine::OrchestratorRecord* orchestrator(const QUuid& orchestrator) const;

    // Changes one stored workspace (by id) through `change`; false when there is none.
    bool editWorkspace(const QUuid& id, const std::function<void(cobaltine::Workspace&)>& change);
    // Changes the workspace at `index` in place, without a notification (the orchestrator records, whose
    // views follow the fleet's revision instead).
    cobaltine::Workspace& workspaceAt(qsizetype index) { return m_workspaces[index]; }
    // Saves the workspace a quiet time after its last change.
    void scheduleSave(const cobaltine::Workspace& workspace);
    // Writes one workspace now; a failure is reported as `saveFailed`.
    void saveWorkspace(const cobaltine::Workspace& workspace);

Q_SIGNALS:
    void projectPathChanged();
    void workspacesChanged();
    void activeWorkspaceIdChanged();
    // A workspace could not be written: "Couldn't save <name>: <reason>".
    void saveFailed(const QString& notice);

private:
    const std::shared_ptr<cobaltine::WorkspaceStore> m_store;
    std::unique_ptr<cobaltine::DebouncedSaver> m_saver;
    std::optional<QString> m_projectPath;
    QList<cobaltine::Workspace> m_workspaces;
    std::optional<QUuid> m_activeWorkspaceId;
};

}  // namespace mirvel
