#include "CobaltineKit/Store/DataFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine::DataFiles {

ReadResult readRegularFile(const QString& path) {
    ReadResult result;
    // Non-blocking so that a FIFO in the file's place cannot stall the caller; regular files ignore it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        result.error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        result.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    } else {
        if (info.st_size > 0) result.bytes.reserve(qsizetype(info.st_size));
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count > 0) {
                result.bytes.append(buffer, qsizetype(count));
            } else if (count == 0) {
                break;
            } else if (errno != EINTR) {
                result.error = errno;
                result.bytes.clear();
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;

    // The file system cannot rename exclusively: a hard link fails on an existing name.
    struct stat info {};
    if (::lstat(source.constData(), &info) != 0) return errno;
    if (S_ISDIR(info.st_mode)) {
        // Folders cannot be linked; check first and rename.
        if (::lstat(target.constData(), &info) == 0) return EEXIST;
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
    }
    if (::link(source.constData(), target.constData()) != 0) return errno;
    if (::unlink(source.constData()) != 0) {
        const int error = errno;
        ::unlink(target.constData());
        return error;
    }
    return 0;
}

QString setAsidePath(const QString& path, const QDateTime& time) {
    const QFileInfo info(path);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    const QString stamp = QLocale::c().toString(time.toLocalTime(), QStringLiteral("yyyyMMdd-HHmmss"));
    return info.path() + QLatin1Char('/') + name + QStringLiteral(".corrupt-") + stamp + QStringLiteral(".json");
}

std::optional<QString> setAside(const QString& path) {
    const QString target = setAsidePath(path, QDateTime::currentDateTime());
    if (renameNoReplace(path, target) != 0) return std::nullopt;
    return target;
}

}  // namespace cobaltine::DataFiles
