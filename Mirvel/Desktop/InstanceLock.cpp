/*
 * Takes an exclusive `flock` in the constructor and lets it go by closing the descriptor in the
 * destructor. The outcome is settled once, during construction, and the descriptor stays open only
 * when the lock was obtained.
 */
#include "Mirvel/Desktop/InstanceLock.h"

#include "CobaltineKit/Base/DataFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mirvel {

QString InstanceLock::lockPath(const QString& dataFolder) { return dataFolder + QStringLiteral("/run/") + fileName; }

InstanceLock::InstanceLock(const QString& path) {
    const QString folder = QFileInfo(path).path();
    cobaltine::DataFiles::makePrivateFolder(QFileInfo(folder).path());
    const QByteArray folderBytes = QFile::encodeName(folder);
    if (::mkdir(folderBytes.constData(), 0700) != 0 && errno != EEXIST) {
        // The early returns leave the state at its initial `unavailable`, so only the message
        // needs setting.
        m_error = QStringLiteral("Couldn't create %1: %2").arg(folder, QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    // Close-on-exec: a console's child must never carry the lock past this process.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A symbolic link at the path also ends here, because `O_NOFOLLOW` refuses to open it.
    if (m_fd < 0) {
        m_error = QStringLiteral("Couldn't open %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    int result;
    // `LOCK_NB` returns at once when the lock is taken; only an interrupting signal causes another
    // try.
    do result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::held;
        return;
    }
    // `errno` is read before `close` can change it. A lock held elsewhere is an expected answer
    // and leaves `error` empty.
    m_state = errno == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
    if (m_state == State::unavailable)
        m_error = QStringLiteral("Couldn't lock %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    ::close(m_fd);
    m_fd = -1;
}

InstanceLock::~InstanceLock() {
    // The lock file stays on disk; its presence alone does not mean that anyone holds the lock.
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace mirvel
