/*
 * Builds the closure that saves a board through a shared store and turns a failure into one line
 * of text for the notice callback.
 */
#include "CobaltineKit/Store/WorkspaceSaveAction.h"

#include "CobaltineKit/Store/WorkspaceStore.h"

namespace cobaltine {

QString saveFailureNotice(const QString& workspaceName, const StoreError& error) {
    return QStringLiteral("Couldn't save ") + workspaceName + QStringLiteral(": ") + error.localizedDescription();
}

std::function<void(const Workspace&)> workspaceSaveAction(QPointer<QObject> owner,
                                                          std::shared_ptr<WorkspaceStore> store,
                                                          std::function<void(const QString&)> setNotice) {
    return [owner = std::move(owner), store = std::move(store),
            setNotice = std::move(setNotice)](const Workspace& workspace) {
        // The QPointer turns null once the owner is destroyed, so a save that fires late neither
        // writes nor notifies.
        if (!owner || !store) return;
        if (auto error = store->save(workspace); error && setNotice)
            setNotice(saveFailureNotice(workspace.name, *error));
    };
}

}  // namespace cobaltine
