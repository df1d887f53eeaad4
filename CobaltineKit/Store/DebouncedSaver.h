#pragma once

#include "CobaltineKit/Records/Workspace.h"

#include <QTimer>
#include <QUuid>

#include <chrono>
#include <functional>
#include <map>

namespace cobaltine {

// Collects changed workspaces and saves each once, a quiet time after the last change, or at once on
// flush. Main thread only; one timer serves every pending workspace.
class DebouncedSaver {
public:
    using SaveAction = std::function<void(const Workspace&)>;

    DebouncedSaver(std::chrono::milliseconds delay, SaveAction save);
    DebouncedSaver(const DebouncedSaver&) = delete;
    DebouncedSaver& operator=(const DebouncedSaver&) = delete;

    void schedule(const Workspace& workspace);
    void flush();
    void cancel(const QUuid& workspaceId);

    bool isWaiting() const { return m_timer.isActive(); }
    std::size_t pendingCount() const { return m_pending.size(); }

private:
    const SaveAction m_save;
    std::map<QUuid, Workspace> m_pending;
    QTimer m_timer;  // single-shot; stopping it guarantees it never fires
};

}  // namespace cobaltine
