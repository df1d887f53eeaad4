#pragma once

#include <QString>

namespace mirvel {

// Keeps a second instance off the data folder even when the relay socket cannot be served (a path too long, a
// bind that failed): an advisory lock on "run/instance.lock", held for the life of the process and dropped by the
// system when it ends, however it ends. Taken by the entry on the main thread before anything reads the folder.
class InstanceLock {
public:
    static inline const QString fileName = QStringLiteral("instance.lock");

    enum class State {
        held,           // this process holds the lock
        heldElsewhere,  // another process holds it: another instance serves the folder
        unavailable,    // the lock file could not be opened or locked; `error` says why
    };

    // "<data folder>/run/instance.lock"
    static QString lockPath(const QString& dataFolder);

    // Tries once, without waiting; the run folder is made private when missing.
    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return m_state; }
    const QString& error() const { return m_error; }

private:
    int m_fd = -1;
    State m_state = State::unavailable;
    QString m_error;
};

}  // namespace mirvel
