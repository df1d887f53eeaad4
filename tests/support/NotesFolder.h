#pragma once

#include "CobaltineKit/Store/NotesStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>
#include <ostream>

namespace cobaltine {
// Readable failure output for the store's values.
void PrintTo(const NotesStore::SaveOutcome& outcome, std::ostream* out);
void PrintTo(const NotesStore::SaveError& error, std::ostream* out);
void PrintTo(const NotesStore::LoadResult& result, std::ostream* out);
void PrintTo(const NotesStore::Reload& reload, std::ostream* out);
}  // namespace cobaltine

namespace testsupport {

// One entry of a removed-text log: its header line (without the line break) and the bytes it keeps.
struct RemovedEntry {
    QByteArray header;
    QByteArray bytes;
};

// A data folder for the notes tests, with stores on a clock the test sets, in a fixed zone (UTC+1) so that
// days and stamps do not depend on the machine.
struct NotesFolder {
    static QTimeZone zone();
    static QDateTime startTime();  // 2026-03-14 09:26:53, in `zone`

    QTemporaryDir dir;
    QDateTime now = startTime();

    // Reads `now` at every call; the folder must outlive the store.
    std::shared_ptr<cobaltine::NotesStore> makeStore();
    QString root() const { return dir.path(); }
    QString notes() const;                             // root/notes/notes.txt
    QString history(const QString& name = {}) const;   // root/notes/history[/name]
    QStringList historyFiles() const;                  // every name in history/, hidden ones too, sorted
    // The log of the day, entry by entry; a log that does not parse fails the current test.
    QList<RemovedEntry> removedEntries(const QString& day = QStringLiteral("2026-03-14")) const;
};

// Permission bits of a file or folder (-1 when it cannot be read).
int permissions(const QString& path);

// What `time` is as a file's modification time.
timespec fileTime(const QDateTime& time);

}  // namespace testsupport
