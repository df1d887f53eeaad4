/*
 * Replaces a text file in steps ordered so that history always gets the old bytes first. The bytes
 * last loaded or saved stay in m_known, and save and reload compare the disk with them to tell an
 * outside change from their own work. A save reads the file, logs what the new text drops, copies
 * the old version if needed, and only then replaces the file; a failed step ends it with m_known
 * unchanged, so the caller can try again. m_kept and m_logged remember what history already holds,
 * so that a retry does not record it twice. Nothing can be saved before a load has succeeded.
 */
#include "CobaltineKit/Store/NotesStore.h"

#include "CobaltineKit/Base/DataFiles.h"
#include "CobaltineKit/Base/SetAside.h"
#include "CobaltineKit/Base/Utf8.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cobaltine {

namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
constexpr mode_t othersBits = 077;
// Long equal stretches are compared with memcmp in blocks of this size; the byte loops then look
// only at the last, partly equal stretch.
constexpr qsizetype compareBlock = 4096;

// Starts with a space because it is appended directly to a finished sentence.
const QString fixTheFile = QStringLiteral(" Fix the file, then close and reopen Notes (Ctrl+Shift+4).");

// The system's text for an errno, as the sentence the user texts put after their colon.
QString sentence(QString text) {
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}
QString describe(int error) { return sentence(QString::fromLocal8Bit(std::strerror(error))); }

// Makes the folder and any missing parent, each private to the user. 0 or the errno.
int makeFolders(const QString& path) {
    // Tries every prefix that ends before a slash, then the whole path: for "/a/b" that is "/a"
    // and "/a/b". Starting at 1 skips the root's own slash.
    const QByteArray full = QFile::encodeName(path);
    struct stat info {};
    for (qsizetype end = 1; end <= full.size(); ++end) {
        if (end < full.size() && full.at(end) != '/') continue;
        const QByteArray part = full.left(end);
        if (::stat(part.constData(), &info) == 0) continue;
        // EEXIST is no failure: the folder may have appeared between the stat and the mkdir.
        if (::mkdir(part.constData(), folderMode) != 0 && errno != EEXIST) return errno;
    }
    // The loop passes over whatever exists, even a plain file, so the last part is checked to be a
    // folder here.
    if (::stat(full.constData(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// Takes away what group and others may do with a file or folder; the owner's rights stay. A link is left
// alone, and so is what it points to.
void tighten(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    // lstat looks at a link itself, so a link is neither a regular file nor a folder and is
    // skipped. The mask 07700 keeps the owner's bits and the special bits: 0644 becomes 0600, and
    // 0755 becomes 0700.
    if (::lstat(name.constData(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) &&
        (info.st_mode & othersBits) != 0)
        ::chmod(name.constData(), info.st_mode & 07700);
}

// Gives 0 once every byte is written, else the errno. A write may take only part of the bytes, so
// the loop goes on from where it stopped.
int writeAll(int fd, QByteArrayView bytes) {
    const char* next = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, next, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no errno would loop forever, so it is reported as an I/O error.
        if (written == 0) return EIO;
        next += written;
        left -= written;
    }
    return 0;
}

// Both compare whole blocks first, then bytes.
qsizetype commonPrefixLength(const char* a, const char* b, qsizetype limit) {
    qsizetype length = 0;
    while (length + compareBlock <= limit && std::memcmp(a + length, b + length, compareBlock) == 0)
        length += compareBlock;
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}
// Both pointers stand one past the last byte, and the comparison runs backwards from there.
qsizetype commonSuffixLength(const char* aEnd, const char* bEnd, qsizetype limit) {
    qsizetype length = 0;
    while (length + compareBlock <= limit &&
           std::memcmp(aEnd - length - compareBlock, bEnd - length - compareBlock, compareBlock) == 0)
        length += compareBlock;
    while (length < limit && aEnd[-length - 1] == bEnd[-length - 1]) ++length;
    return length;
}

// Half-open: `end` is the first byte after the range.
struct ByteRange {
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype length() const { return end - begin; }
};

// The bytes of `old` that `next` drops or replaces: what lies between their common prefix and suffix,
// widened to whole UTF-8 characters of `old`.
ByteRange removedRange(QByteArrayView old, QByteArrayView next) {
    // The suffix may only use what the prefix left over, or the two could overlap and hide a
    // removal. From "abab" to "ab" the prefix is 2 and the suffix limit 0, which gives bytes 2 to
    // 4 as removed; an unlimited suffix of 2 would give an empty range.
    const qsizetype limit = std::min(old.size(), next.size());
    const qsizetype prefix = commonPrefixLength(old.data(), next.data(), limit);
    const qsizetype suffix = commonSuffixLength(old.data() + old.size(), next.data() + next.size(), limit - prefix);
    ByteRange range{prefix, old.size() - suffix};
    // A pure insertion ends here, before the widening. Putting "à" (C3 A0) in front of "é" (C3 A9)
    // gives prefix 1 and suffix 1, an empty range inside "é" that widening would turn into two
    // removed bytes. Replacing "é" by "è" (C3 A8) does need it: the range 1 to 2 grows to 0 to 2,
    // the whole character.
    if (range.begin >= range.end) return {range.begin, range.begin};
    while (range.begin >= 1 && Utf8::isContinuation(old[range.begin])) --range.begin;
    while (range.end < old.size() && Utf8::isContinuation(old[range.end])) ++range.end;
    return range;
}

// `text` is set only when the bytes are valid. Empty input is valid and gives empty text.
bool isUtf8(const QByteArray& bytes, QString* text = nullptr) {
    // An initial byte-order mark is kept as text, so the bytes come back exactly at the next save.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return false;
    if (text) *text = std::move(decoded);
    return true;
}

// Cuts the nanoseconds down to whole milliseconds, the precision of QDateTime.
QDateTime modifiedAt(const struct stat& info) {
    return QDateTime::fromMSecsSinceEpoch(qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000,
                                          Qt::UTC);
}

// Best effort: the result is ignored, and the access time is left as it is.
void setModified(const QString& path, const QDateTime& when) {
    const qint64 ms = when.toMSecsSinceEpoch();
    // Rounds down for times before 1970 too, because the nanoseconds must not be negative: -1 ms
    // becomes second -1 plus 999 ms, where plain division would give second 0 and -1 ms.
    const qint64 seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long((ms - seconds * 1000) * 1'000'000)}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

}  // namespace

QString NotesStore::SaveError::text() const {
    switch (m_kind) {
    case Kind::unreadable: return m_detail;
    case Kind::readFailed:
        return QStringLiteral("Couldn't read notes.txt before saving, so it was left as it is: ") + m_detail;
    case Kind::historyFailed:
        return QStringLiteral("Couldn't keep a copy of the previous notes, so nothing was saved: ") + m_detail;
    case Kind::removedLogFailed:
        return QStringLiteral("Couldn't record the removed text in history, so nothing was saved: ") + m_detail;
    case Kind::writeFailed: return QStringLiteral("Couldn't save notes: ") + m_detail;
    case Kind::notLoaded: return QStringLiteral("Notes haven't been read yet, so nothing was saved.");
    }
    // Reached only by a value outside the enum; the switch has no default and returns for each
    // named kind.
    return m_detail;
}

// m_directory is declared before the two paths built from it, so it is ready when they are
// initialised; keep that order in the class.
NotesStore::NotesStore(const QString& root, Clock now, std::optional<QTimeZone> zone)
    : m_directory(QDir::cleanPath(root + QLatin1Char('/') + folderName)),
      m_notesURL(m_directory + QLatin1Char('/') + fileName),
      m_historyURL(m_directory + QLatin1Char('/') + historyFolderName),
      m_now(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); })), m_zone(std::move(zone)) {}

// An invalid time gives a stamp of zeros.
NotesStore::Stamp NotesStore::stamp(const QDateTime& time) const {
    const QDateTime local = m_zone ? time.toTimeZone(*m_zone) : time.toLocalTime();
    if (!local.isValid()) return {};
    const QDate date = local.date();
    const QTime clock = local.time();
    return {date.year(), date.month(), date.day(), clock.hour(), clock.minute(), clock.second()};
}

// ---- Reading

NotesStore::LoadResult NotesStore::load() {
    // Cleared first, so that a load that fails leaves nothing known and save refuses to write.
    m_known.reset();
    m_loadFailure.reset();
    tighten(m_directory);
    tighten(m_notesURL);
    tighten(m_historyURL);
    // Hidden entries count too, which takes in the ".copy-" temporaries that an interrupted copy
    // can leave behind.
    for (const QString& name : QDir(m_historyURL).entryList(QDir::Files | QDir::Hidden | QDir::System))
        tighten(m_historyURL + QLatin1Char('/') + name);
    const DataFiles::ReadResult read = DataFiles::readRegularFile(m_notesURL);
    return decode(read.bytes, read.error);
}

// Turns the result of a read into the store's state: either m_known or m_loadFailure is set.
// Callers clear both beforehand. ENOENT passes on to the text check with the bytes of the read, so
// a missing file loads as empty notes.
NotesStore::LoadResult NotesStore::decode(const QByteArray& bytes, int readError) {
    if (readError != 0 && readError != ENOENT) {
        m_loadFailure = QStringLiteral("notes.txt exists but couldn't be read, so Mirvel will not write over it: ") +
                        describe(readError) + fixTheFile;
        return {LoadResult::Kind::unreadable, {}, *m_loadFailure};
    }
    QString text;
    if (!isUtf8(bytes, &text)) {
        m_loadFailure = QStringLiteral("notes.txt isn't UTF-8 text, so Mirvel will not write over it.") + fixTheFile;
        return {LoadResult::Kind::unreadable, {}, *m_loadFailure};
    }
    m_known = bytes;
    // Counting for the bulk-deletion rule in keepDiskVersion starts anew from the loaded version.
    m_removedSinceCopy = 0;
    m_highWater = bytes.size();
    return {LoadResult::Kind::loaded, std::move(text), {}};
}

NotesStore::ReloadResult NotesStore::reload() {
    // After a failed load this gives `unchanged` as well; only load can bring the store back.
    if (!m_known) return Reload{};
    const DataFiles::ReadResult read = DataFiles::readRegularFile(m_notesURL, m_known ? &*m_known : nullptr);
    const bool obtained = read.ok() || read.error == ENOENT;  // a missing file reads as empty
    if (obtained && read.bytes == *m_known) return Reload{};

    std::optional<QString> keptAt;
    const bool alreadyKept = m_kept && m_kept->bytes == *m_known;
    // Text is lost when the new version can't be read or decoded, or when it drops any byte of the
    // known one. If the file only gained text, the known version is still contained in it and
    // needs no copy.
    const bool wouldLoseText =
        !obtained || !isUtf8(read.bytes) || removedRange(*m_known, read.bytes).length() > 0;
    if (!m_known->isEmpty() && !alreadyKept && wouldLoseText) {
        auto copy = copyToHistory(*m_known, m_now());
        // Returns before m_known is cleared, so the last saved version stays in memory and the
        // next reload tries the copy again.
        if (auto* error = std::get_if<SaveError>(&copy)) return *error;
        keptAt = std::get<QString>(copy);
    }

    // Cleared only now that the old version is either kept or not needed; decode sets one of them
    // again.
    m_known.reset();
    m_loadFailure.reset();
    tighten(m_notesURL);
    LoadResult loaded = decode(read.bytes, read.error);
    if (loaded.kind == LoadResult::Kind::unreadable) return Reload{Reload::Kind::unreadable, {}, loaded.message, keptAt};
    return Reload{Reload::Kind::reloaded, std::move(loaded.text), {}, keptAt};
}

// Only looks: neither the known bytes nor the file changes.
bool NotesStore::changedOnDisk() const {
    if (!m_known) return false;
    const DataFiles::ReadResult read = DataFiles::readRegularFile(m_notesURL, m_known ? &*m_known : nullptr);
    if (read.ok()) return read.bytes != *m_known;
    if (read.error == ENOENT) return !m_known->isEmpty();
    // Any other read failure counts as a change, since the contents can't be confirmed.
    return true;
}

// ---- History

std::optional<NotesStore::SaveError> NotesStore::logRemoved(const QByteArray& source, const QByteArray& target,
                                                            const QDateTime& now, Note note, qint64* removed) {
    // Records the bytes of `source` that `target` no longer has. The count goes out before the
    // duplicate check, so a retried save still weighs the full removal in keepDiskVersion.
    const ByteRange range = removedRange(source, target);
    if (removed) *removed = range.length();
    if (range.length() == 0) return std::nullopt;
    // A save that failed after logging comes back with the same source and range; its entry is
    // already in the log. Comparing shared buffers first mostly spares the byte comparison.
    for (const Logged& entry : m_logged)
        if (entry.begin == range.begin && entry.end == range.end &&
            (entry.source.isSharedWith(source) || entry.source == source))
            return std::nullopt;

    const Stamp at = stamp(now);
    // An entry is a header line, the raw bytes and a line break, such as "--- <date and time>
    // removed 5 bytes". The count tells where the removed text ends, even if that text contains a
    // line looking like a header.
    QByteArray entry = "--- " +
                       QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", at.year, at.month, at.day, at.hour,
                                         at.minute, at.second)
                           .toLatin1() +
                       " removed " + QByteArray::number(range.length()) + " bytes";
    if (note == Note::changedOutside)
        entry += " from Mirvel's last saved version (notes.txt had changed outside Mirvel)";
    else if (note == Note::deletedOutside)
        entry += " from Mirvel's last saved version (notes.txt had been deleted or emptied outside Mirvel)";
    entry += '\n';
    entry.append(source.constData() + range.begin, range.length());
    entry += '\n';

    auto failed = [](int error) { return SaveError(SaveError::Kind::removedLogFailed, describe(error)); };
    if (const int error = makeFolders(m_historyURL)) return failed(error);
    const QString path = m_historyURL + QLatin1Char('/') + removedLogPrefix +
                         QString::asprintf("%04d-%02d-%02d", at.year, at.month, at.day) + QStringLiteral(".txt");
    // Non-blocking so that a FIFO in the log's place fails instead of stalling the queue.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                          fileMode);
    if (fd < 0) return failed(errno);
    struct stat info {};
    // Only a regular file can be cut back to its old length after a failed write.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        return failed(error);
    }
    // The mode given to open counts only for a new file, so an existing log is tightened here.
    if ((info.st_mode & othersBits) != 0) ::fchmod(fd, info.st_mode & 07700);
    // Remembers the length before the entry for cutting back; O_APPEND alone decides where the
    // write lands.
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    int error = m_appendEntry ? m_appendEntry(fd, entry) : writeAll(fd, entry);
    // The entry must have reached the disk before save goes on to replace the notes.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (error != 0) {
        // A half-written entry is cut back, so the log holds whole entries only.
        if (::ftruncate(fd, end) == 0) ::fsync(fd);
        ::close(fd);
        return failed(error);
    }
    if (::close(fd) != 0) return failed(errno);

    // Remembered only after everything succeeded, so a failed entry is written again at the next
    // try.
    m_logged.push_back({source, range.begin, range.end});
    // Two are enough for one save, which logs at most the disk version and the last saved version.
    if (m_logged.size() > 2) m_logged.erase(m_logged.begin());
    return std::nullopt;
}

// Writes under a temporary name first, so the final name never shows a half-written copy.
std::variant<QString, NotesStore::SaveError> NotesStore::copyToHistory(const QByteArray& bytes, const QDateTime& now) {
    auto failed = [](const QString& detail) { return SaveError(SaveError::Kind::historyFailed, detail); };
    if (const int error = makeFolders(m_historyURL)) return failed(describe(error));
    const QString temporary = m_historyURL + QStringLiteral("/.copy-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    if (auto error = DataFiles::writeAtomically(temporary, bytes)) return failed(sentence(*error));

    const Stamp at = stamp(now);
    const QString base = m_historyURL + QLatin1Char('/') +
                         QString::asprintf("notes-%04d-%02d-%02d-%02d%02d%02d", at.year, at.month, at.day, at.hour,
                                           at.minute, at.second);
    // Renaming without replacing makes the check and the claim of a name one step. A second copy
    // within the same second gets "-2", the next one "-3".
    for (int n = 1;; ++n) {
        const QString target = n == 1 ? base + QStringLiteral(".txt") : base + QStringLiteral("-%1.txt").arg(n);
        const int error = SetAside::renameNoReplace(temporary, target);
        if (error == EEXIST) continue;
        if (error != 0) {
            QFile::remove(temporary);
            return failed(describe(error));
        }
        // Lets keepDiskVersion and reload see that this version is in history and skip another
        // copy.
        m_kept = Kept{bytes, target};
        return target;
    }
}

std::variant<std::optional<QString>, NotesStore::SaveError> NotesStore::keepDayCopy(const QByteArray& disk,
                                                                                     const QDateTime& now) {
    // Gives the path of a new day copy, or nothing when none is due: no file, a file last written
    // today, or a day copy that already has content.
    struct stat info {};
    if (::stat(QFile::encodeName(m_notesURL).constData(), &info) != 0) return std::nullopt;
    // The copy is named after the day the file was last written, not today: a file written on the
    // 6th and first saved over on the 7th gives the copy for the 6th.
    const Stamp written = stamp(modifiedAt(info));
    const Stamp today = stamp(now);
    if (written.year == today.year && written.month == today.month && written.day == today.day) return std::nullopt;

    const QString target = m_historyURL + QLatin1Char('/') +
                           QString::asprintf("notes-%04d-%02d-%02d.txt", written.year, written.month, written.day);
    const QByteArray targetName = QFile::encodeName(target);
    bool replace = false;
    if (::stat(targetName.constData(), &info) == 0) {
        if (info.st_size > 0) return std::nullopt;
        replace = true;  // an empty day copy holds nothing worth keeping
    }

    auto failed = [](const QString& detail) { return SaveError(SaveError::Kind::historyFailed, detail); };
    if (const int error = makeFolders(m_historyURL)) return failed(describe(error));
    const QString temporary = m_historyURL + QStringLiteral("/.copy-") +
                              QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".tmp");
    if (auto error = DataFiles::writeAtomically(temporary, disk)) return failed(sentence(*error));
    const QByteArray temporaryName = QFile::encodeName(temporary);
    int error = 0;
    // Only the empty copy found above may be replaced; otherwise the rename refuses an existing
    // target.
    if (replace)
        error = ::rename(temporaryName.constData(), targetName.constData()) == 0 ? 0 : errno;
    else
        error = SetAside::renameNoReplace(temporary, target);
    if (error != 0) {
        ::unlink(temporaryName.constData());
        if (error == EEXIST) return std::nullopt;  // made meanwhile: that one stays
        return failed(describe(error));
    }
    m_kept = Kept{disk, target};
    return std::optional<QString>(target);
}

// Steps of a save that keep the version on disk in history when it must be: the day's first save, a bulk
// deletion since the last copy, and every outside change.
std::optional<NotesStore::SaveError> NotesStore::keepDiskVersion(const QByteArray& disk, bool outside,
                                                                 const QDateTime& now, qint64 removedNow,
                                                                 SaveOutcome& outcome, bool& copied) {
    // This exact version is in history already. It counts as copied, which resets the counters in
    // save, but `copies` stays empty because no new copy was made.
    if (m_kept && m_kept->bytes == disk) {
        copied = true;
        if (outside) outcome.outsideVersionKeptAt = m_kept->path;
        return std::nullopt;
    }
    // Comes before the size rule, so the first save of a new day makes a copy even if it removes
    // nothing.
    auto day = keepDayCopy(disk, now);
    if (auto* error = std::get_if<SaveError>(&day)) return *error;
    if (const auto& path = std::get<std::optional<QString>>(day)) {
        outcome.copies = {*path};
        copied = true;
        if (outside) outcome.outsideVersionKeptAt = *path;
        return std::nullopt;
    }
    // An outside version skips the size rule and always goes on to a timed copy.
    if (!outside) {
        if (removedNow == 0) return std::nullopt;
        const qint64 total = m_removedSinceCopy + removedNow;
        // No copy while the removed bytes stay below the threshold and below half of the largest
        // size since the last copy. With 150 bytes removed, a high mark of 1000 needs none (300 <
        // 1000), but one of 250 does (300 >= 250).
        if (total < copyThreshold && 2 * total < std::max(m_highWater, qint64(disk.size()))) return std::nullopt;
    }
    auto timed = copyToHistory(disk, now);
    if (auto* error = std::get_if<SaveError>(&timed)) return *error;
    outcome.copies = {std::get<QString>(timed)};
    copied = true;
    if (outside) outcome.outsideVersionKeptAt = outcome.copies.first();
    return std::nullopt;
}

// ---- Saving

NotesStore::SaveResult NotesStore::save(const QString& text) {
    // Without a successful load the store can't tell what a write would destroy, so it refuses and
    // gives the load's reason if there is one.
    if (!m_known) {
        if (m_loadFailure) return SaveError(SaveError::Kind::unreadable, *m_loadFailure);
        return SaveError(SaveError::Kind::notLoaded);
    }
    const QByteArray next = text.toUtf8();
    // Read again at each save, because another program may have changed the file since.
    DataFiles::ReadResult read = DataFiles::readRegularFile(m_notesURL, m_known ? &*m_known : nullptr);
    if (!read.ok() && read.error != ENOENT)
        return SaveError(SaveError::Kind::readFailed, describe(read.error));
    QByteArray disk = std::move(read.bytes);
    // Nothing to write, but the version is taken as known, also when an outside change arrived at
    // the same text. A missing file doesn't match even for empty text, so it is created below.
    if (read.ok() && disk == next) {
        m_known = next;
        return SaveOutcome{};
    }

    // One time for the whole save, so that log entry, copy name and file time agree.
    const QDateTime now = m_now();
    SaveOutcome outcome{true, {}, std::nullopt};
    qint64 removedNow = 0;
    bool copied = false;
    // An empty or missing file has no version to copy; what could be lost is the last saved text,
    // so that is compared with the new one.
    if (disk.isEmpty()) {
        if (!m_known->isEmpty())
            if (auto error = logRemoved(*m_known, next, now, Note::deletedOutside)) return *error;
    } else {
        const bool outside = !disk.isSharedWith(*m_known) && disk != *m_known;
        // Sharing the buffer lets the later isSharedWith checks recognise the version without
        // comparing bytes.
        if (!outside) disk = *m_known;  // one buffer for equal versions
        // Logged before any copy is made: the removed count decides whether keepDiskVersion needs
        // one.
        if (auto error = logRemoved(disk, next, now, Note::none, &removedNow)) return *error;
        // The outside change may itself have dropped text that was saved here; what the new text
        // lacks of that version is logged as well.
        if (outside)
            if (auto error = logRemoved(*m_known, next, now, Note::changedOutside)) return *error;
        if (auto error = keepDiskVersion(disk, outside, now, removedNow, outcome, copied)) return *error;
    }

    if (const int error = makeFolders(m_directory)) return SaveError(SaveError::Kind::writeFailed, describe(error));
    if (auto error = DataFiles::writeAtomically(m_notesURL, next))
        return SaveError(SaveError::Kind::writeFailed, sentence(*error));
    // keepDayCopy later reads the day from this file time, so it has to come from the store's
    // clock.
    setModified(m_notesURL, now);

    // State moves on only after the write has succeeded.
    m_known = next;
    // A copy starts the bulk-deletion count afresh; without one, removals add up over several
    // saves and the high mark only grows.
    if (copied) {
        m_removedSinceCopy = 0;
        m_highWater = next.size();
    } else {
        m_removedSinceCopy += removedNow;
        m_highWater = std::max(m_highWater, qint64(next.size()));
    }
    // Entries of versions that are gone matter only if that exact version comes back; they are let go
    // rather than kept alive in memory (at worst such an entry is logged again).
    std::erase_if(m_logged, [&](const Logged& entry) {
        // Tests for a shared buffer, not equal bytes, so it costs no pass over the notes.
        return !entry.source.isSharedWith(*m_known) && !(m_kept && entry.source.isSharedWith(m_kept->bytes));
    });
    return outcome;
}

}  // namespace cobaltine
