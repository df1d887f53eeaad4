#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

void removeLeftoverTemporaries(const QString& path) {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1Char('.');
    for (const QString& name :
         folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System)) {
        const QStringView suffix = QStringView(name).mid(prefix.size());
        const bool temporary = suffix.size() == 6 && std::all_of(suffix.begin(), suffix.end(), [](QChar c) {
                                   return c.unicode() < 0x80 && c.isLetterOrNumber();
                               });
        struct stat info {};
        const QByteArray file = QFile::encodeName(folder.filePath(name));
        if (temporary && ::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.constData());
    }
}

std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode) {
    QSaveFile file(path);
    // Unbuffered: each write reaches the file at once, so a failure is seen here (a buffered small document
    // would wait for the commit, whose flush failure is not reported) and nothing is copied on the way.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return file.errorString();
    if (mode && ::fchmod(file.handle(), *mode) != 0) {
        const int error = errno;
        file.cancelWriting();
        return QString::fromLocal8Bit(std::strerror(error));
    }
    // A short write is followed by another, which fails with the cause (a full disk, a file-size limit).
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0) {
            const QString error =
                file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("Short write");
            file.cancelWriting();
            return error;
        }
        written += count;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace cobaltine::DataFiles
