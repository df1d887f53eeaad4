#include "CobaltineKit/Store/DebouncedSaver.h"

namespace cobaltine {

DebouncedSaver::DebouncedSaver(std::chrono::milliseconds delay, SaveAction save) : save_(std::move(save)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(delay);
    QObject::connect(&timer_, &QTimer::timeout, [this] { flush(); });
}

void DebouncedSaver::schedule(const Workspace& workspace) {
    pending_.insert_or_assign(workspace.id, workspace);
    timer_.start();  // restarts a running timer
}

void DebouncedSaver::flush() {
    timer_.stop();
    // Swapped out first, so a save that schedules again lands in a fresh map with a fresh timer.
    std::map<QUuid, Workspace> taken;
    taken.swap(pending_);
    for (const auto& [id, workspace] : taken) save_(workspace);
}

void DebouncedSaver::cancel(const QUuid& workspaceId) {
    pending_.erase(workspaceId);
    if (pending_.empty()) timer_.stop();
}

}  // namespace cobaltine
