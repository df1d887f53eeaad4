#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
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

std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // A small document stays in Qt's buffer until the commit, whose flush failure is not reported:
    // flushed and measured here, so a failed write never replaces the old file.
    const bool written = file.write(bytes) == bytes.size() && file.flush() && file.size() == bytes.size();
    if (!written) {
        const QString error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("Short write");
        file.cancelWriting();
        return error;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

}  // namespace cobaltine::DataFiles
