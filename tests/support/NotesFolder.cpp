/*
 * Gives the notes tests a temporary data folder on a clock the test moves, and reads back what a
 * store left on disk there. A store from makeStore asks for the time through a callback into the
 * folder, so assigning `now` changes the time for stores already made. The path helpers and the
 * log parser go to the files themselves, not through the store, so a test can hold one against the
 * other. GoogleTest finds the PrintTo overloads by the namespace of their argument, so they have
 * to stay in cobaltine.
 */
#include "support/NotesFolder.h"

#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace cobaltine {

namespace {
std::string quoted(const QString& text) { return '"' + text.toStdString() + '"'; }
// A missing value prints as none without quotes, so it can be told from an empty text, which
// prints as "".
std::string quoted(const std::optional<QString>& text) { return text ? quoted(*text) : std::string("none"); }
}  // namespace

void PrintTo(const NotesStore::SaveOutcome& outcome, std::ostream* out) {
    *out << "{wroteFile " << outcome.wroteFile << ", copies [" << outcome.copies.join(", ").toStdString()
         << "], outsideVersionKeptAt " << quoted(outcome.outsideVersionKeptAt) << "}";
}

void PrintTo(const NotesStore::SaveError& error, std::ostream* out) {
    *out << "{kind " << int(error.kind()) << ", " << quoted(error.text()) << "}";
}

void PrintTo(const NotesStore::LoadResult& result, std::ostream* out) {
    *out << "{kind " << int(result.kind) << ", text " << quoted(result.text) << ", message " << quoted(result.message)
         << "}";
}

void PrintTo(const NotesStore::Reload& reload, std::ostream* out) {
    *out << "{kind " << int(reload.kind) << ", text " << quoted(reload.text) << ", message " << quoted(reload.message)
         << ", keptAt " << quoted(reload.keptAt) << "}";
}

}  // namespace cobaltine

namespace testsupport {

// The offset is in seconds. A fixed offset has no summer time, so no day is shorter or longer than
// 24 hours.
QTimeZone NotesFolder::zone() { return QTimeZone(3600); }

QDateTime NotesFolder::startTime() { return QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), zone()); }

std::shared_ptr<cobaltine::NotesStore> NotesFolder::makeStore() {
    return std::make_shared<cobaltine::NotesStore>(dir.path(), [this] { return now; }, zone());
}

QString NotesFolder::notes() const { return dir.path() + QStringLiteral("/notes/notes.txt"); }

QString NotesFolder::history(const QString& name) const {
    const QString folder = dir.path() + QStringLiteral("/notes/history");
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

QStringList NotesFolder::historyFiles() const {
    // Hidden and System also bring in dot files and broken links, so leftovers show up in a test's
    // comparison.
    return QDir(history()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
}

QList<RemovedEntry> NotesFolder::removedEntries(const QString& day) const {
    const QByteArray log = readBytes(history(QStringLiteral("removed-") + day + QStringLiteral(".txt")));
    QList<RemovedEntry> entries;
    qsizetype at = 0;
    while (at < log.size()) {
        const qsizetype lineEnd = log.indexOf('\n', at);
        const QByteArray header = log.mid(at, lineEnd < 0 ? -1 : lineEnd - at);
        const qsizetype removed = header.indexOf(" removed ");
        // The count begins 9 characters on, the length of " removed ". A header without that word
        // gets -1, which the check below rejects.
        const qsizetype count = removed < 0 ? -1 : header.mid(removed + 9).split(' ').value(0).toLongLong();
        if (lineEnd < 0 || !header.startsWith("--- ") || count < 0 || lineEnd + 1 + count >= log.size() ||
            log.at(lineEnd + 1 + count) != '\n') {
            ADD_FAILURE() << "the log does not parse after " << entries.size() << " entries: " << log.mid(at).toStdString();
            break;
        }
        // The bytes are taken by count, not by line, so they may hold line breaks or text that
        // looks like a header. With the header's line break at 20 and a count of 5, they are 21 to
        // 25, the closing line break is 26 and the next entry starts at 27.
        entries.append({header, log.mid(lineEnd + 1, count)});
        at = lineEnd + 1 + count + 1;
    }
    return entries;
}

int permissions(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    // The mask keeps the setuid, setgid and sticky bits along with the usual nine, and drops the
    // file type.
    return int(info.st_mode & 07777);
}

timespec fileTime(const QDateTime& time) {
    const qint64 ms = time.toMSecsSinceEpoch();
    // 1500 ms becomes 1 s and 500,000,000 ns.
    return timespec{time_t(ms / 1000), long(ms % 1000) * 1'000'000};
}

}  // namespace testsupport
