#pragma once

#include "CobaltineKit/Store/StoreError.h"
#include "CobaltineKit/Records/Workspace.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace cobaltine {

class WorkspaceStore;

// "Couldn't save <name>: <description>": the notice shown when a board could not be written.
QString saveFailureNotice(const QString& workspaceName, const StoreError& error);

// The action that writes one board for its owner (the application model, which hands it to the
// debounced saver). It holds the owner weakly and does nothing once the owner is gone; otherwise it
// writes through `store` and, when that fails, passes the failure notice to `setNotice`, which is
// only ever called while the owner lives. It never throws and never schedules the board again.
// Called on the owner's thread.
std::function<void(const Workspace&)> workspaceSaveAction(QPointer<QObject> owner,
                                                          std::shared_ptr<WorkspaceStore> store,
                                                          std::function<void(const QString&)> setNotice);

}  // namespace cobaltine
