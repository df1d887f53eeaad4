#pragma once

#include "CobaltineKit/Onboarding/PracticeTiming.h"
#include "CobaltineKit/Onboarding/ScriptedPTYHandle.h"
#include "CobaltineKit/Pty/PTYSpawning.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <memory>
#include <mutex>

namespace cobaltine {

// The practice board's spawner: starts scripted consoles (ScriptedPTYHandle) where the real spawner starts
// children, so controllers, terminal hosts and cards work unchanged. The agent a console plays comes from
// its program's name ("practice-claude", "practice-codex", anything else the shell); its identity from
// COBALTINE_CONSOLE_ID. One per practice board; any thread (its lists are behind its own lock).
class ScriptedPTYSpawner : public PTYSpawning {
public:
    explicit ScriptedPTYSpawner(PracticeTiming timing = PracticeTiming::standard);

    // Never throws; the size is ignored. The banner follows on the console's queue.
    std::shared_ptr<PTYHandle> spawn(const LaunchSpec& spec, PTYSize size, PTYOutputHandler onOutput,
                                     PTYExitHandler onExit) override;

    // Every launch asked for so far, in order.
    QList<LaunchSpec> specs() const;
    // The latest console started under that identity, only while it runs (for Codex's approval request).
    std::shared_ptr<ScriptedPTYHandle> runningHandle(const QUuid& consoleId) const;

    const PracticeTiming& timing() const { return m_timing; }

private:
    const PracticeTiming m_timing;
    mutable std::mutex m_lock;  // guards the two below
    // Replaced by a restart of the same console, never removed.
    QHash<QUuid, std::shared_ptr<ScriptedPTYHandle>> m_handles;
    QList<LaunchSpec> m_specs;
};

}  // namespace cobaltine
