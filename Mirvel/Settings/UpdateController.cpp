/*
 * Keeps a restart flag that signals when its value really changes, and lists console states
 * through a replaceable callback, giving an empty list while none is set.
 */
#include "Mirvel/Settings/UpdateController.h"

namespace mirvel {

UpdateController::UpdateController(QObject* parent) : QObject(parent) {}

void UpdateController::setRestartingToUpdate(bool restarting) {
    if (m_restartingToUpdate == restarting) return;
    m_restartingToUpdate = restarting;
    Q_EMIT isRestartingToUpdateChanged();
}

QList<cobaltine::ConsoleState> UpdateController::consoleStates() const {
    return m_consoleStates ? m_consoleStates() : QList<cobaltine::ConsoleState>();
}

}  // namespace mirvel
