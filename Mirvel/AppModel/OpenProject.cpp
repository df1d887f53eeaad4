/*
 * Keeps the open project's folder path, workspace list and active workspace id, and signals a
 * change when a setter gets a value that differs from the stored one. Lookups scan the list in
 * order and hand back pointers or indices into it, so results hold until the list is next changed.
 * Saving goes two ways, at once through the store or later through the debounced saver, and a
 * failure of either can surface as `saveFailed`.
 */
#include "Mirvel/AppModel/OpenProject.h"

#include "CobaltineKit/Store/DebouncedSaver.h"
#include "CobaltineKit/Store/WorkspaceSaveAction.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QPointer>

#include <chrono>

namespace mirvel {

using namespace cobaltine;

OpenProject::OpenProject(std::shared_ptr<WorkspaceStore> store, QObject* parent)
    : QObject(parent), m_store(std::move(store)) {
    Q_ASSERT(m_store);
    // The saver's failure callback holds a guarded pointer, which turns null once this object is
    // destroyed, so a late notice is dropped instead of emitted from a dead object.
    QPointer<OpenProject> self(this);
    m_saver = std::make_unique<DebouncedSaver>(
        std::chrono::milliseconds(saveDelayMs),
        workspaceSaveAction(QPointer<QObject>(this), m_store, [self](const QString& notice) {
            if (self) Q_EMIT self->saveFailed(notice);
        }));
}

// Defined here because the header merely forward-declares DebouncedSaver, and the unique_ptr needs
// the complete type to delete it.
OpenProject::~OpenProject() = default;

void OpenProject::setProjectPath(const std::optional<QString>& path) {
    if (m_projectPath == path) return;
    m_projectPath = path;
    Q_EMIT projectPathChanged();
}

void OpenProject::setWorkspaces(const QList<Workspace>& workspaces) {
    if (m_workspaces == workspaces) return;
    m_workspaces = workspaces;
    Q_EMIT workspacesChanged();
}

void OpenProject::setActiveWorkspaceId(const std::optional<QUuid>& id) {
    if (m_activeWorkspaceId == id) return;
    m_activeWorkspaceId = id;
    Q_EMIT activeWorkspaceIdChanged();
}

const Workspace* OpenProject::workspace(const QUuid& id) const {
    for (const Workspace& candidate : m_workspaces)
        if (candidate.id == id) return &candidate;
    return nullptr;
}

const Workspace* OpenProject::activeWorkspace() const {
    return m_activeWorkspaceId ? workspace(*m_activeWorkspaceId) : nullptr;
}

std::optional<qsizetype> OpenProject::workspaceIndex(const std::optional<QUuid>& id) const {
    if (!id) return std::nullopt;
    for (qsizetype i = 0; i < m_workspaces.size(); ++i)
        if (m_workspaces[i].id == *id) return i;
    return std::nullopt;
}

// For the second orchestrator of the first workspace this gives {0, 1}.
std::optional<std::pair<qsizetype, qsizetype>> OpenProject::orchestratorLocation(const QUuid& orchestrator) const {
    for (qsizetype w = 0; w < m_workspaces.size(); ++w) {
        const QList<OrchestratorRecord>& list = m_workspaces[w].orchestrators;
        for (qsizetype o = 0; o < list.size(); ++o)
            if (list[o].id == orchestrator) return std::pair{w, o};
    }
    return std::nullopt;
}

const OrchestratorRecord* OpenProject::orchestrator(const QUuid& orchestrator) const {
    const auto at = orchestratorLocation(orchestrator);
    if (!at) return nullptr;
    return &m_workspaces[at->first].orchestrators[at->second];
}

bool OpenProject::editWorkspace(const QUuid& id, const std::function<void(Workspace&)>& change) {
    for (qsizetype i = 0; i < m_workspaces.size(); ++i) {
        if (m_workspaces[i].id != id) continue;
        // The change is made on a copy: edited in place, the list would already equal the new
        // value and setWorkspaces would emit nothing. A `change` that alters nothing still returns
        // true, without a signal.
        QList<Workspace> next = m_workspaces;
        change(next[i]);
        setWorkspaces(next);
        return true;
    }
    return false;
}

void OpenProject::scheduleSave(const Workspace& workspace) { m_saver->schedule(workspace); }

void OpenProject::saveWorkspace(const Workspace& workspace) {
    if (auto error = m_store->save(workspace)) Q_EMIT saveFailed(saveFailureNotice(workspace.name, *error));
}

}  // namespace mirvel
