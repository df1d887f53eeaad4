/*
 * Reads and replaces whole files through POSIX calls, so that errno can be handed on as the cause
 * of a failure. Reading goes through an owned descriptor that is checked after opening, then
 * either straight to the end or against bytes the caller already has. Writing fills a temporary
 * file beside the target, syncs it and renames it, in that order; the cleanup functions recognise
 * the names that this leaves behind when it is interrupted. Errno is saved wherever a later call
 * could overwrite it.
 */
#include "CobaltineKit/Base/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine::DataFiles {

namespace {

// This form of `strerror_r` returns the text, which may lie outside `buffer`, so the returned
// pointer is used and not the array.
QString systemError(int error) {
    char buffer[256];
    return QString::fromLocal8Bit(::strerror_r(error, buffer, sizeof buffer));
}

// The file a write of `path` replaces: links are followed, as far as they lead.
QString finalTarget(const QString& path) {
    QFileInfo target(path);
    // A chain of up to 126 links is resolved. A loop or a longer chain runs the counter down to 0
    // and gives back `path` itself.
    int depth = 128;
    while (--depth > 0 && target.isSymLink()) target.setFile(target.symLinkTarget());
    return depth > 0 ? target.filePath() : path;
}

// One `write` may take only part of the bytes, so the rest is offered again. Callers read errno
// after false, which is why a write of 0 bytes sets one.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* next = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t count = ::write(fd, next, size_t(left));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        if (count == 0) {
            errno = EIO;
            return false;
        }
        next += count;
        left -= count;
    }
    return true;
}

bool isTemporarySuffix(QStringView suffix) {
    return suffix.size() == 6 &&
           std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); });
}

void removeIfRegular(const QString& path) {
    struct stat info {};
    const QByteArray file = QFile::encodeName(path);
    // `lstat` looks at the entry itself, so a link with a matching name is left in place.
    if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(file.constData());
}

// Reads to the end into `bytes`. While what is read equals the start of `same`, it is compared and dropped.
int readRest(int fd, qint64 size, const QByteArray* same, QByteArray& bytes) {
    char buffer[64 * 1024];
    // Comparing is only tried when the sizes agree; otherwise the contents cannot be equal and the
    // bytes are kept from the start.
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
            // Used while comparing and when little room is left, so the last read, which only
            // finds the end, need not enlarge `bytes`.
            count = ::read(fd, buffer, sizeof buffer);
        }
        if (count < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (count == 0) break;
        if (matching) {
            // The length is tested first, so a file that has grown since `fstat` cannot make
            // `memcmp` run past the end of `same`.
            if (matched + count <= same->size() && std::memcmp(same->constData() + matched, buffer, count) == 0) {
                matched += count;
                continue;
            }
            matching = false;  // from here on the bytes are kept
            // The dropped part equals the start of `same` and is copied from there. With 100,000
            // bytes and a difference in the second read, 65,536 come from `same` and 34,464 from
            // `buffer`.
            bytes.reserve(std::max<qsizetype>(qsizetype(size), matched + count));
            bytes.append(same->constData(), matched);
            bytes.append(buffer, count);
        } else if (bytes.size() == at) {
            bytes.append(buffer, count);
        }
    }
    // Assigning `*same` shares its storage instead of copying it. A file that shrank while being
    // read matches only a prefix, and that prefix is returned.
    if (matching) bytes = matched == same->size() ? *same : same->left(matched);
    return 0;
}

}  // namespace

RegularFile::RegularFile(const QString& path) {
    // Non-blocking so that a FIFO in the file's place cannot stall the caller; regular files ignore it.
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    // The open descriptor is examined, not the path, so the file checked is the one later read
    // even if the name is replaced meanwhile.
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) {
        m_error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        m_error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    }
    if (m_error != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RegularFile::~RegularFile() {
    if (m_fd >= 0) ::close(m_fd);
}

// The source is left closed with EBADF, so its destructor closes nothing and a later read from it
// reports an error.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_error(std::exchange(other.m_error, EBADF)) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this == &other) return *this;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    m_error = std::exchange(other.m_error, EBADF);
    return *this;
}

qint64 RegularFile::readInto(QByteArray& buffer, qint64 max) {
    if (m_fd < 0 || max <= 0) return m_fd < 0 ? -1 : 0;
    const qsizetype old = buffer.size();
    buffer.resize(old + qsizetype(max));
    ssize_t got;
    do {
        got = ::read(m_fd, buffer.data() + old, size_t(max));
    } while (got < 0 && errno == EINTR);
    // The `resize` below may change errno, and `readToEnd` reads it after a -1.
    const int error = errno;
    buffer.resize(old + std::max<qsizetype>(qsizetype(got), 0));
    errno = error;
    return got;
}

ReadResult RegularFile::readToEnd() {
    ReadResult result;
    if (m_fd < 0) {
        result.error = m_error != 0 ? m_error : EBADF;
        return result;
    }
    struct stat info {};
    // The size is only a hint for the allocation; the loop ends when a read returns 0, so a file
    // that grows meanwhile is still read to its end.
    if (::fstat(m_fd, &info) == 0 && info.st_size > 0) result.bytes.reserve(qsizetype(info.st_size));
    constexpr qint64 piece = 64 * 1024;
    for (;;) {
        const qint64 count = readInto(result.bytes, piece);
        if (count == 0) break;
        if (count < 0) {
            result.error = errno;
            result.bytes.clear();
            break;
        }
    }
    return result;
}

bool itemExists(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

ReadResult readRegularFile(const QString& path, const QByteArray* same) {
    RegularFile file(path);
    if (!file.isOpen()) return ReadResult{{}, file.error()};
    if (!same) return file.readToEnd();
    ReadResult result;
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0)
        result.error = errno;
    else
        result.error = readRest(file.descriptor(), info.st_size, same, result.bytes);
    // A failed read gives no partial content.
    if (result.error != 0) result.bytes.clear();
    return result;
}

std::optional<QString> writeAtomically(const QString& path, const QByteArray& bytes) {
    const QString target = finalTarget(path);
    // The temporary file sits in the target's own folder because `rename` cannot cross file
    // systems.
    QByteArray temporary = QFile::encodeName(target) + ".XXXXXX";
    // mkostemp names it with six letters or digits and creates it for its owner only.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemError(errno);
    // The error arrives as an argument, so it is fixed before `close` and `unlink` can overwrite
    // errno.
    const auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temporary.constData());
        return std::optional<QString>(systemError(error));
    };
    if (::fchmod(fd, 0600) != 0) return fail(errno);
    if (!writeAll(fd, bytes)) return fail(errno);
    // Must come before the rename; otherwise a crash could leave the final name on a file whose
    // data never reached the disk.
    if (::fdatasync(fd) != 0) return fail(errno);
    // Handled apart from `fail`, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return systemError(error);
    }
    if (::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        return systemError(error);
    }
    return std::nullopt;
}

int makePrivateFolder(const QString& folder) {
    const QString absolute = QDir::cleanPath(QDir(folder).absolutePath());
    struct stat info {};
    if (::stat(QFile::encodeName(absolute).constData(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // Every missing folder from the top down, each 0700 before anything can be put in it.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (const QString& part : parts) {
        // Grows one level per step: "/a/b" tries "/a", then "/a/b".
        path += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0) continue;
        const int error = errno;
        // EEXIST is normal for the upper levels and also covers a folder another process has just
        // made; the `stat` then makes sure it is a folder.
        if (error != EEXIST) return error;
        if (::stat(native.constData(), &info) != 0) return errno;
        if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    }
    return 0;
}

void removeLeftoverTemporaries(const QString& path) {
    const QFileInfo target(path);
    const QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1Char('.');
    for (const QString& name :
         folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive)) {
        if (isTemporarySuffix(QStringView(name).mid(prefix.size()))) removeIfRegular(folder.filePath(name));
    }
}

void removeLeftoverTemporariesIn(const QString& folder, const QString& extension) {
    const QDir dir(folder);
    const QString pattern = QLatin1Char('*') + extension + QStringLiteral(".??????");
    for (const QString& name : dir.entryList({pattern}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive)) {
        // Cuts the dot and six characters: "a.json.Ab12Cd" leaves "a.json". The stem must be
        // longer than the extension, so ".json.Ab12Cd" is not touched.
        const QStringView stem = QStringView(name).chopped(7);
        if (name.at(name.size() - 7) == QLatin1Char('.') && stem.endsWith(extension) && stem.size() > extension.size() &&
            isTemporarySuffix(QStringView(name).right(6)))
            removeIfRegular(dir.filePath(name));
    }
}

}  // namespace cobaltine::DataFiles
