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

namespace {

// Reads to the end into `bytes`. While what is read equals the start of `same`, it is compared and dropped.
int readRest(int fd, qint64 size, const QByteArray* same, QByteArray& bytes) {
    char buffer[64 * 1024];
    bool matching = same && same->size() == size;
    qsizetype matched = 0;
    if (!matching) bytes.reserve(qsizetype(std::max<qint64>(size, 0)));
    for (;;) {
        const qsizetype at = bytes.size();
        const qsizetype room = bytes.capacity() - at;
        ssize_t count = 0;
        if (!matching && room >= 4096) {
            bytes.resize(bytes.capacity());  // within the capacity: nothing is allocated or copied
            count = ::read(fd, bytes.data() + at, size_t(room));
            bytes.resize(at + std::max<qsizetype>(count, 0));
        } else {
            count = ::read(fd, buffer, sizeof buffer);
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) break;
        if (matching) {
            if (matched + count <= same->size() && std::memcmp(same->constData() + matched, buffer, count) == 0) {
                matched += count;
                continue;
            }
            matching = false;  // from here on the bytes are kept
            bytes.reserve(std::max<qsizetype>(qsizetype(size), matched + count));
            bytes.append(same->constData(), matched);
            bytes.append(buffer, count);
        } else if (bytes.size() == at) {
            bytes.append(buffer, count);
        }
    }
    if (matching) bytes = matched == same->size() ? *same : same->left(matched);
    return 0;
}

}  // namespace

ReadResult readRegularFile(const QString& path, const QByteArray* same) {
    ReadResult result;
    // Non-blocking so that a FIFO in the file's place cannot stall the caller; regular files ignore it.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        result.error = errno;
    else if (!S_ISREG(info.st_mode))
        result.error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    else
        result.error = readRest(fd, info.st_size, same, result.bytes);
    ::close(fd);
    if (result.error != 0) result.bytes.clear();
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
