#include "CobaltineKit/Store/DebouncedSaver.h"

namespace cobaltine {

DebouncedSaver::DebouncedSaver(std::chrono::milliseconds delay, SaveAction save) : m_save(std::move(save)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(delay);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { flush(); });
}

void DebouncedSaver::schedule(const Workspace& workspace) {
    m_pending.insert_or_assign(workspace.id, workspace);
    m_timer.start();  // restarts a running timer
}

void DebouncedSaver::flush() {
    m_timer.stop();
    // Swapped out first, so a save that schedules again lands in a fresh map with a fresh timer.
    std::map<QUuid, Workspace> taken;
    taken.swap(m_pending);
    for (const auto& [id, workspace] : taken) m_save(workspace);
}

void DebouncedSaver::cancel(const QUuid& workspaceId) {
    m_pending.erase(workspaceId);
    if (m_pending.empty()) m_timer.stop();
}

}  // namespace cobaltine
