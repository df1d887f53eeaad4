#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace cobaltine {

// The notes of a data folder and their history, under <root>/notes:
//
//     notes.txt                                   the notes, UTF-8 text and nothing else
//     history/notes-YYYY-MM-DD.txt                day copy: the version last written on that day
//     history/notes-YYYY-MM-DD-HHMMSS[-N].txt     timed copy of an earlier version (-2, -3 … when taken)
//     history/removed-YYYY-MM-DD.txt              every byte a save of that day removed; only ever appended to
//
// Nothing the user had in the file is lost: a file that could not be read or is not UTF-8 is never written
// over, every removed byte is in the log before notes.txt changes, and whole versions are kept on a new
// day, after a bulk deletion and around outside changes. Notes may hold secrets: the folders are 0700 and
// every file 0600. Plain object, no lock: NotesAutosave calls it from its one serial queue.
class NotesStore {
public:
    static inline const QString folderName = QStringLiteral("notes");
    static inline const QString fileName = QStringLiteral("notes.txt");
    static inline const QString historyFolderName = QStringLiteral("history");
    static inline const QString removedLogPrefix = QStringLiteral("removed-");
    // Bytes removed since the last history copy that make the next save take one.
    static constexpr qint64 copyThreshold = 200;

    using Clock = std::function<QDateTime()>;
    // Writes one whole log entry to the open log; gives 0 or the errno. Replaced only by tests; none is the
    // plain write.
    using AppendEntry = std::function<int(int fd, QByteArrayView entry)>;

    struct LoadResult {
        enum class Kind { loaded, unreadable };
        Kind kind = Kind::loaded;
        QString text;     // loaded
        QString message;  // unreadable: why, for the user
        bool operator==(const LoadResult&) const = default;
    };

    struct Reload {
        enum class Kind { reloaded, unreadable, unchanged };
        Kind kind = Kind::unchanged;
        QString text;                   // reloaded
        QString message;                // unreadable
        std::optional<QString> keptAt;  // the history copy of the last saved version taken first, if any
        bool operator==(const Reload&) const = default;
    };

    struct SaveOutcome {
        bool wroteFile = false;
        QStringList copies;                           // history copies this save made: none or one
        std::optional<QString> outsideVersionKeptAt;  // notes.txt had changed outside: where that version is
        bool operator==(const SaveOutcome&) const = default;
    };

    class SaveError {
    public:
        enum class Kind { unreadable, readFailed, historyFailed, removedLogFailed, writeFailed, notLoaded };
        // `detail`: the system's description of the failure; for `unreadable` the load's message.
        explicit SaveError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}
        Kind kind() const { return m_kind; }
        const QString& detail() const { return m_detail; }
        // The sentence the user reads.
        QString text() const;
        bool operator==(const SaveError&) const = default;

    private:
        Kind m_kind;
        QString m_detail;
    };

    using SaveResult = std::variant<SaveOutcome, SaveError>;
    using ReloadResult = std::variant<Reload, SaveError>;

    // Touches no file. `now` defaults to the system clock; without `zone`, days and times are the
    // system's local ones, following changes of the system time zone.
    explicit NotesStore(const QString& root, Clock now = {}, std::optional<QTimeZone> zone = std::nullopt);
    NotesStore(const NotesStore&) = delete;
    NotesStore& operator=(const NotesStore&) = delete;

    // Paths only; safe from any thread.
    const QString& directory() const { return m_directory; }
    const QString& notesURL() const { return m_notesURL; }
    const QString& historyURL() const { return m_historyURL; }

    // Reads notes.txt; a missing file is empty notes. A file that cannot be read or is not UTF-8 is refused,
    // and every save fails until a later load succeeds. First takes away what others may do with the notes
    // folder, notes.txt, the history folder and the files in it.
    LoadResult load();
    // Writes the text to notes.txt, after logging what it removes and keeping the copies history needs.
    SaveResult save(const QString& text);
    // Re-reads notes.txt after it may have changed outside, keeping the last saved version first when the
    // new one would lose text.
    ReloadResult reload();
    // Whether notes.txt no longer holds what this store last loaded or saved.
    bool changedOnDisk() const;
    bool isLoaded() const { return m_known.has_value(); }

    void setAppendEntry(AppendEntry append) { m_appendEntry = std::move(append); }

private:
    struct Stamp {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    struct Kept {
        QByteArray bytes;
        QString path;
    };
    struct Logged {
        QByteArray source;
        qsizetype begin = 0;
        qsizetype end = 0;
    };
    enum class Note { none, changedOutside, deletedOutside };

    Stamp stamp(const QDateTime& time) const;
    LoadResult decode(const QByteArray& bytes, int readError);
    std::optional<SaveError> logRemoved(const QByteArray& source, const QByteArray& target, const QDateTime& now,
                                        Note note, qint64* removed = nullptr);
    std::variant<QString, SaveError> copyToHistory(const QByteArray& bytes, const QDateTime& now);
    std::variant<std::optional<QString>, SaveError> keepDayCopy(const QByteArray& disk, const QDateTime& now);
    std::optional<SaveError> keepDiskVersion(const QByteArray& disk, bool outside, const QDateTime& now,
                                             qint64 removedNow, SaveOutcome& outcome, bool& copied);

    const QString m_directory;
    const QString m_notesURL;
    const QString m_historyURL;
    const Clock m_now;
    const std::optional<QTimeZone> m_zone;
    std::optional<QByteArray> m_known;
    std::optional<QString> m_loadFailure;
    std::optional<Kept> m_kept;
    qint64 m_removedSinceCopy = 0;
    qint64 m_highWater = 0;
    std::vector<Logged> m_logged;  // the last two log entries, newest last
    AppendEntry m_appendEntry;  // none: the plain write
};

}  // namespace cobaltine
