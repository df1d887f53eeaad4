/*
 * Makes uniquely named private folders and deletes them when their owning object goes away.
 * m_created marks the object that must delete: it is set only after a successful mkdir and travels
 * with the path on a move, so a folder has one owner at a time.
 */
#include "CobaltineKit/Agents/RunFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <utility>

#include <sys/stat.h>

namespace cobaltine {

namespace {

// A taken name is someone else's folder (or a link): after this many new names, give up.
constexpr int kAttempts = 8;

}  // namespace

void removeItemQuietly(const QString& path) {
    if (path.isEmpty()) return;
    // A link to a folder is removed as a link, and its target keeps its content.
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QString RunFolder::parentFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime);
    return QDir::tempPath();
}

RunFolder RunFolder::create(const QString& prefix) {
    const QString parent = parentFolder();
    QString path;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        path = parent + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QByteArray native = QFile::encodeName(path);
        // mkdir checks and creates in one step, so no other process can slip in between.
        if (::mkdir(native.constData(), 0700) == 0) {
            ::chmod(native.constData(), 0700);  // whatever the umask took away
            return RunFolder(path, true);
        }
        // Other errors would not go away with a new name.
        if (errno != EEXIST) break;
    }
    return RunFolder(path, false);
}

RunFolder::RunFolder(RunFolder&& other) noexcept
    : m_path(std::move(other.m_path)), m_created(std::exchange(other.m_created, false)) {}

RunFolder& RunFolder::operator=(RunFolder&& other) noexcept {
    if (this != &other) {
        // The folder held so far must go before its path is overwritten.
        if (m_created) removeItemQuietly(m_path);
        m_path = std::move(other.m_path);
        m_created = std::exchange(other.m_created, false);
    }
    return *this;
}

RunFolder::~RunFolder() {
    if (m_created) removeItemQuietly(m_path);
}

}  // namespace cobaltine
