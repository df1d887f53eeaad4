/*
 * Checks the notes store directly on temporary folders: what it loads, what it refuses, and what
 * it puts in history before the notes change. The order the tests rely on is load, then save: a
 * save first compares the file with the last loaded or saved bytes, then logs removed text and
 * keeps copies, and replaces notes.txt last. A failure on the way therefore leaves the old notes
 * in place. The folder's settable clock decides the day and the names of history files, and one
 * test runs this program again to work under a file-size limit.
 */
#include "CobaltineKit/Store/NotesStore.h"

#include "support/Files.h"
#include "support/NotesFolder.h"
#include "support/QtPrinting.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <unistd.h>

using namespace cobaltine;
using testsupport::NotesFolder;
using testsupport::permissions;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

using Outcome = NotesStore::SaveOutcome;
using SaveError = NotesStore::SaveError;

const QString kUtf8Refusal = QStringLiteral(
    "notes.txt isn't UTF-8 text, so Mirvel will not write over it. Fix the file, then close and reopen Notes "
    "(Ctrl+Shift+4).");
const QString kFolderRefusal = QStringLiteral(
    "notes.txt exists but couldn't be read, so Mirvel will not write over it: Is a directory. Fix the file, then "
    "close and reopen Notes (Ctrl+Shift+4).");

// Unwraps a save that should have succeeded. On an error it records a failure with the error's
// text and returns a default outcome, so the caller's comparison fails too instead of std::get
// throwing.
Outcome savedOutcome(const NotesStore::SaveResult& result) {
    if (const auto* error = std::get_if<SaveError>(&result)) {
        ADD_FAILURE() << "the save failed: " << error->text().toStdString();
        return {};
    }
    return std::get<Outcome>(result);
}

SaveError saveError(const NotesStore::SaveResult& result) {
    if (const auto* error = std::get_if<SaveError>(&result)) return *error;
    ADD_FAILURE() << "the save succeeded";
    // Only a placeholder so that the function can return; the failure is already recorded above.
    return SaveError(SaveError::Kind::notLoaded);
}

NotesStore::Reload reloadOf(const NotesStore::ReloadResult& result) {
    if (const auto* error = std::get_if<SaveError>(&result)) {
        ADD_FAILURE() << "the reload failed: " << error->text().toStdString();
        return {};
    }
    return std::get<NotesStore::Reload>(result);
}

// Writes notes.txt as another program would, last modified at `when`.
void writeNotesFile(const NotesFolder& folder, const QByteArray& bytes, const QDateTime& when) {
    writeBytes(folder.notes(), bytes);
    testsupport::setModified(folder.notes(), testsupport::fileTime(when));
}

QString loadedText(NotesStore& store) {
    const NotesStore::LoadResult loaded = store.load();
    EXPECT_EQ(loaded.kind, NotesStore::LoadResult::Kind::loaded) << loaded.message.toStdString();
    return loaded.text;
}

// Builds exactly `bytes` bytes from numbered lines of ten bytes each, nine digits and a line
// break, the last one cut if needed. linesOf(100) gives ten lines, "000000000" to "000000009".
// Since every line differs, bytes moved or taken from the wrong place show up in a comparison.
QByteArray linesOf(int bytes) {
    QByteArray text;
    for (int line = 0; text.size() < bytes; ++line) text += QByteArray::number(line).rightJustified(9, '0') + '\n';
    return text.left(bytes);
}

// Builds the expected first line of a log entry, with the time in the store's zone, for example
// "--- 2026-03-14 09:26:53 removed 5 bytes". The dashes are quoted in the format so that they are
// taken literally, and the count is in bytes, not characters.
QString headerAt(const QDateTime& time, qsizetype removed, const char* note = "") {
    return time.toTimeZone(NotesFolder::zone()).toString(QStringLiteral("'--- 'yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" removed %1 bytes").arg(removed) + QLatin1String(note);
}

const char* const kChangedNote = " from Mirvel's last saved version (notes.txt had changed outside Mirvel)";
const char* const kDeletedNote = " from Mirvel's last saved version (notes.txt had been deleted or emptied outside Mirvel)";

}  // namespace

TEST(NotesStore, AMissingFileLoadsEmptyAndTheFirstSaveWritesPrivateFilesWithoutHistory) {
    NotesFolder folder;
    auto store = folder.makeStore();
    EXPECT_EQ(store->load(), (NotesStore::LoadResult{NotesStore::LoadResult::Kind::loaded, QString(), QString()}));
    // Loading must not create the folder: someone who opens empty notes and writes nothing leaves
    // no trace on disk.
    EXPECT_FALSE(QFileInfo::exists(store->directory()));

    EXPECT_EQ(savedOutcome(store->save("first line\n")), (Outcome{true, {}, std::nullopt}));
    EXPECT_EQ(readBytes(folder.notes()), "first line\n");
    EXPECT_FALSE(QFileInfo::exists(folder.history()));
    EXPECT_EQ(permissions(store->directory()), 0700);
    EXPECT_EQ(permissions(folder.notes()), 0600);
    // The file's time is taken from the store's clock, not the system's. Later saves use it to
    // tell on which day the version on disk was written.
    EXPECT_EQ(testsupport::modifiedAt(folder.notes()).tv_sec, folder.now.toSecsSinceEpoch());
}

TEST(NotesStore, AFileItCannotReadOrDecodeIsNeverWrittenOver) {
    struct Case {
        const char* name;
        std::function<void(const QString& notes)> make;
        QString message;
    };
    // Each of the first four breaks UTF-8 in its own way: bytes that never occur, a lead byte
    // without its continuation, the surrogate U+D800 in three bytes, and a slash spread over two
    // bytes. A lenient decoder would put replacement characters in their place, and the next save
    // would then write those over the user's bytes.
    const Case cases[] = {
        {"not UTF-8", [](const QString& notes) { writeBytes(notes, "\xff\xfe"); }, kUtf8Refusal},
        {"a character cut short", [](const QString& notes) { writeBytes(notes, "caf\xc3"); }, kUtf8Refusal},
        {"an encoded surrogate", [](const QString& notes) { writeBytes(notes, "\xed\xa0\x80"); }, kUtf8Refusal},
        {"an overlong slash", [](const QString& notes) { writeBytes(notes, "a\xc0\xaf"); }, kUtf8Refusal},
        {"a folder in its place", [](const QString& notes) { ASSERT_TRUE(QDir().mkpath(notes)); }, kFolderRefusal},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        c.make(folder.notes());
        const QByteArray before = readBytes(folder.notes());
        auto store = folder.makeStore();
        EXPECT_EQ(store->load(), (NotesStore::LoadResult{NotesStore::LoadResult::Kind::unreadable, {}, c.message}))
            << c.name;
        EXPECT_FALSE(store->isLoaded()) << c.name;
        // A refused load has to stick. The save gives the same message as the load and must leave
        // both the file and the history untouched.
        const SaveError error = saveError(store->save("new text"));
        EXPECT_EQ(error, SaveError(SaveError::Kind::unreadable, c.message)) << c.name;
        EXPECT_EQ(error.text(), c.message) << c.name;
        EXPECT_EQ(readBytes(folder.notes()), before) << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.history())) << c.name;
    }
    // Before any load nothing is read or written either.
    NotesFolder folder;
    writeBytes(folder.notes(), "kept");
    // The store here has never loaded, so it can't know what it would replace. The error kind
    // differs from the refusals above, although the file itself is readable.
    const SaveError error = saveError(folder.makeStore()->save("new"));
    EXPECT_EQ(error.kind(), SaveError::Kind::notLoaded);
    EXPECT_EQ(error.text(), "Notes haven't been read yet, so nothing was saved.");
    EXPECT_EQ(readBytes(folder.notes()), "kept");
}

TEST(NotesStore, TextComesBackByteForByteAndAnUnchangedSaveTouchesNothing) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // The second case gives its length, 9, because a plain literal would end at the NUL. The last
    // three bytes are U+FFFF, which is valid UTF-8 although it is no character. The byte-order
    // mark has to stay part of the text, or an unchanged save would seem to remove three bytes.
    const Case cases[] = {
        {"a byte-order mark", "\xef\xbb\xbfnotes"},
        {"NUL, CR LF and a noncharacter", QByteArray("a\0b\r\nc\xef\xbf\xbf", 9)},
        {"four-byte characters", "\xf0\x9f\x93\x9d todo"},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        // Ten minutes earlier but still the same day in the store's zone, so no day copy is due,
        // and a needless rewrite would show as a changed file time.
        const QDateTime earlier = folder.now.addSecs(-600);
        writeNotesFile(folder, c.bytes, earlier);
        auto store = folder.makeStore();
        const QString text = loadedText(*store);
        EXPECT_EQ(savedOutcome(store->save(text)), Outcome{}) << c.name;
        EXPECT_EQ(testsupport::modifiedAt(folder.notes()).tv_sec, earlier.toSecsSinceEpoch()) << c.name;
        EXPECT_EQ(savedOutcome(store->save(text + "!")), (Outcome{true, {}, std::nullopt})) << c.name;
        EXPECT_EQ(readBytes(folder.notes()), c.bytes + "!") << c.name;
        EXPECT_FALSE(QFileInfo::exists(folder.history())) << c.name;
    }
}

TEST(NotesStore, RemovedBytesAreLoggedAsWholeCharactersBeforeTheFileChanges) {
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
        std::optional<QByteArray> removed;  // none: no entry
    };
    // The removed part is what remains between the longest common start and end, widened to whole
    // characters. "one two three" and "one three" share "one t" and "hree", which leaves "wo t".
    // The two three-byte characters differ only in their last byte, yet all three bytes are
    // logged. Their literals are split because "\xac" followed directly by b would be read as one
    // longer hex escape.
    const Case cases[] = {
        {"text appended", "hello", "hello world", std::nullopt},
        {"a two-byte character replaced by one byte", "caf\xc3\xa9", "cafe", "\xc3\xa9"},
        {"a change inside a three-byte character", "a\xe2\x82\xac" "b", "a\xe2\x82\xad" "b", "\xe2\x82\xac"},
        {"a word cut from the middle", "one two three", "one three", "wo t"},  // "t" starts both
        {"one of a run of equal letters", "aaa", "aa", "a"},
        {"everything", "gone\n", "", "gone\n"},
        {"a line replaced", "keep\nold line\nkeep\n", "keep\nnew\nkeep\n", "old line"},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        writeNotesFile(folder, c.before, folder.now);
        auto store = folder.makeStore();
        loadedText(*store);
        savedOutcome(store->save(QString::fromUtf8(c.after)));
        EXPECT_EQ(readBytes(folder.notes()), c.after) << c.name;
        const auto entries = folder.removedEntries();
        // Text that was only added loses nothing, so no entry may be made, not even an empty one.
        if (!c.removed) {
            EXPECT_TRUE(entries.isEmpty()) << c.name;
            continue;
        }
        ASSERT_EQ(entries.size(), 1) << c.name;
        EXPECT_EQ(entries[0].header, headerAt(folder.now, c.removed->size()).toUtf8()) << c.name;
        EXPECT_EQ(entries[0].bytes, *c.removed) << c.name;
    }
}

TEST(NotesStore, BulkDeletionsSinceTheLastCopyTakeATimedCopy) {
    NotesFolder folder;
    QByteArray text = linesOf(100);
    writeNotesFile(folder, text, folder.now);
    auto store = folder.makeStore();
    loadedText(*store);
    struct Step {
        const char* name;
        int cut;
        bool copies;
    };
    // A copy once the bytes removed since the last one reach 200 or half the largest recent size.
    const Step steps[] = {
        {"30 of 100: below half", 30, false},
        {"20 more: half of 100 reached", 20, true},
        {"10 of 50 after the copy: the count restarts", 10, false},
        {"15 more: half of 50 reached", 15, true},
    };
    QStringList copies;
    for (const Step& step : steps) {
        // One minute per step gives each copy its own name. The second and fourth steps make
        // copies, two and four minutes after 09:26:53, hence 092853 and 093053 below.
        folder.now = folder.now.addSecs(60);
        const QByteArray previous = text;
        text.remove(10, step.cut);
        const Outcome outcome = savedOutcome(store->save(QString::fromUtf8(text)));
        EXPECT_EQ(outcome.copies.size(), step.copies ? 1 : 0) << step.name;
        if (step.copies && outcome.copies.size() == 1) {
            // The copy holds the version the save replaced, not the new text: at the second step
            // the 70 bytes left by the first.
            EXPECT_EQ(readBytes(outcome.copies[0]), previous) << step.name;
            copies.append(QFileInfo(outcome.copies[0]).fileName());
        }
    }
    EXPECT_EQ(copies, (QStringList{"notes-2026-03-14-092853.txt", "notes-2026-03-14-093053.txt"}));
    EXPECT_EQ(folder.removedEntries().size(), 4);
}

TEST(NotesStore, TheFirstSaveOnALaterDayKeepsTheVersionOfTheDayItWasWritten) {
    // The day that counts is the one the file was last written on, taken from its modification
    // time in the store's zone. The copy gets the name of that day, not of the day of the save.
    const QDateTime yesterday = NotesFolder::startTime().addDays(-1);
    struct Case {
        const char* name;
        QDateTime written;
        std::optional<QByteArray> existing;  // a day copy already there
        std::optional<QString> copy;         // the day copy this save makes
        QByteArray dayCopyAfter;
    };
    // An existing day copy with text is never replaced, since it may hold more than the current
    // version. An empty one holds nothing worth keeping and is filled. In the last two columns, no
    // copy made and an empty text mean that the day copy doesn't exist afterwards.
    const Case cases[] = {
        {"no copy of that day yet", yesterday, std::nullopt, "notes-2026-03-13.txt", "from yesterday\n"},
        {"a copy of that day with text", yesterday, "older\n", std::nullopt, "older\n"},
        {"an empty copy of that day", yesterday, "", "notes-2026-03-13.txt", "from yesterday\n"},
        // 23:30 in UTC on the 13th is already the 14th in the store's zone.
        {"written on the same day in the store's zone",
         QDateTime(QDate(2026, 3, 13), QTime(23, 30), QTimeZone::utc()), std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        writeNotesFile(folder, "from yesterday\n", c.written);
        if (c.existing) writeBytes(folder.history("notes-2026-03-13.txt"), *c.existing);
        auto store = folder.makeStore();
        loadedText(*store);
        // The new text only adds a line, so nothing is logged or counted as removed, and any copy
        // reported here is the day copy.
        const Outcome outcome = savedOutcome(store->save("from yesterday\nand today\n"));
        const QStringList expected = c.copy ? QStringList{folder.history(*c.copy)} : QStringList{};
        EXPECT_EQ(outcome, (Outcome{true, expected, std::nullopt})) << c.name;
        EXPECT_EQ(readBytes(folder.history("notes-2026-03-13.txt")), c.dayCopyAfter) << c.name;
        EXPECT_EQ(readBytes(folder.notes()), "from yesterday\nand today\n") << c.name;
        EXPECT_EQ(testsupport::modifiedAt(folder.notes()).tv_sec, folder.now.toSecsSinceEpoch()) << c.name;
    }
}

TEST(NotesStore, ANotesFileDeletedOrEmptiedOutsideIsWrittenAgainAndTheDropLogged) {
    struct Case {
        const char* name;
        std::function<void(const QString& notes)> change;
    };
    // Both changes leave nothing on disk to keep a copy of, so the expected outcome names no
    // outside version. The text that disappears is measured against the last saved version
    // instead.
    const Case cases[] = {
        {"deleted", [](const QString& notes) { ASSERT_TRUE(QFile::remove(notes)); }},
        {"emptied", [](const QString& notes) { writeBytes(notes, ""); }},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        auto store = folder.makeStore();
        loadedText(*store);
        savedOutcome(store->save("alpha beta gamma\n"));
        c.change(folder.notes());
        EXPECT_EQ(savedOutcome(store->save("alpha gamma\n")), (Outcome{true, {}, std::nullopt})) << c.name;
        EXPECT_EQ(readBytes(folder.notes()), "alpha gamma\n") << c.name;
        const auto entries = folder.removedEntries();
        ASSERT_EQ(entries.size(), 1) << c.name;
        EXPECT_EQ(entries[0].header, headerAt(folder.now, 5, kDeletedNote).toUtf8()) << c.name;
        // The common start "alpha " and the common end "gamma" with its line break leave the 5
        // bytes "beta ", less than half of the 17 saved. That is why the history holds the log and
        // no timed copy.
        EXPECT_EQ(entries[0].bytes, "beta ") << c.name;
        EXPECT_EQ(folder.historyFiles(), QStringList{"removed-2026-03-14.txt"}) << c.name;
    }
}

TEST(NotesStore, AnOutsideChangeIsKeptInHistoryAndBothRemovalsAreLogged) {
    NotesFolder folder;
    auto store = folder.makeStore();
    loadedText(*store);
    savedOutcome(store->save("shared start\nmine\nmore\n"));
    writeNotesFile(folder, "shared start\ntheirs\n", folder.now);

    // Three versions meet here: the last saved one, the one found on disk, and the new text. The
    // new text drops something from each, and both losses need an entry, because the history copy
    // covers only the version on disk.
    const Outcome outcome = savedOutcome(store->save("shared start\nmine\nend\n"));
    const QString copy = folder.history("notes-2026-03-14-092653.txt");
    EXPECT_EQ(outcome, (Outcome{true, {copy}, copy}));
    EXPECT_EQ(readBytes(copy), "shared start\ntheirs\n");
    EXPECT_EQ(readBytes(folder.notes()), "shared start\nmine\nend\n");
    const auto entries = folder.removedEntries();
    ASSERT_EQ(entries.size(), 2);
    // Against the outside version, "theirs" gives way to "mine" and "end". Against the last saved
    // version, "more" gives way to "end". The second header carries the note, so a reader knows
    // that this text wasn't in the file that was replaced.
    EXPECT_EQ(entries[0].header, headerAt(folder.now, 6).toUtf8());
    EXPECT_EQ(entries[0].bytes, "theirs");
    EXPECT_EQ(entries[1].header, headerAt(folder.now, 4, kChangedNote).toUtf8());
    EXPECT_EQ(entries[1].bytes, "more");
}

TEST(NotesStore, AnOutsideChangeThatKeepsTheSizeIsReadWhole) {
    // The file is compared with the last saved bytes while it is read; a change past the first read must still
    // give the whole outside version.
    NotesFolder folder;
    const QByteArray saved = linesOf(200'000);
    writeNotesFile(folder, saved, folder.now);
    auto store = folder.makeStore();
    const QString text = loadedText(*store);
    QByteArray outside = saved;
    outside[150'000] = 'X';
    writeNotesFile(folder, outside, folder.now);

    const Outcome outcome = savedOutcome(store->save(text + "more\n"));
    ASSERT_EQ(outcome.copies.size(), 1);
    EXPECT_EQ(outcome.outsideVersionKeptAt, outcome.copies[0]);
    EXPECT_EQ(readBytes(outcome.copies[0]), outside);
    const auto entries = folder.removedEntries();
    ASSERT_EQ(entries.size(), 1);  // from the "X" to the last line break, which both versions end with
    // The new text ends in "more", so it shares only the final line break with the outside
    // version. The entry runs from byte 150,000 to the byte before that break, 49,999 bytes. The
    // last saved text is fully contained in the new one and adds no second entry.
    EXPECT_EQ(entries[0].bytes, outside.mid(150'000, 200'000 - 150'000 - 1));
}

TEST(NotesStore, AHalfWrittenLogEntryIsCutBackAndNothingIsSaved) {
    NotesFolder folder;
    writeNotesFile(folder, "keep this, drop that\n", folder.now);
    auto store = folder.makeStore();
    loadedText(*store);
    savedOutcome(store->save("keep this, drop\n"));
    const QByteArray logBefore = readBytes(folder.history("removed-2026-03-14.txt"));

    // Stands in for a disk that fills up in the middle of an entry: half the bytes really reach
    // the log before the error is returned. The store has to cut the log back to its old length,
    // or the next entry would follow a torn one.
    store->setAppendEntry([](int fd, QByteArrayView entry) {
        EXPECT_EQ(::write(fd, entry.data(), size_t(entry.size() / 2)), entry.size() / 2);
        return ENOSPC;
    });
    const SaveError error = saveError(store->save("keep this\n"));
    EXPECT_EQ(error.kind(), SaveError::Kind::removedLogFailed);
    EXPECT_EQ(error.text(),
              "Couldn't record the removed text in history, so nothing was saved: No space left on device.");
    EXPECT_EQ(readBytes(folder.history("removed-2026-03-14.txt")), logBefore);
    EXPECT_EQ(readBytes(folder.notes()), "keep this, drop\n");

    // Goes back to the store's own way of appending. The same save now succeeds, and the log holds
    // two whole entries, so the failed attempt left neither a fragment nor a changed idea of what
    // was saved.
    store->setAppendEntry(nullptr);
    savedOutcome(store->save("keep this\n"));
    const auto entries = folder.removedEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].bytes, ", drop");
    EXPECT_EQ(readBytes(folder.notes()), "keep this\n");
}

TEST(NotesStore, AHistoryThatCannotBeMadeStopsTheSaveBeforeTheFileChanges) {
    struct Case {
        const char* name;
        QString text;
        SaveError::Kind kind;
        QString message;
    };
    // The first text drops the final line break, one byte, so the log is needed and fails first.
    // The second only adds a line, so the log isn't touched and the day copy of yesterday's
    // version is the first thing to fail. Both errors come before notes.txt is opened for writing.
    const Case cases[] = {
        {"a removal to log", "from yesterday", SaveError::Kind::removedLogFailed,
         "Couldn't record the removed text in history, so nothing was saved: Not a directory."},
        {"only the day copy to keep", "from yesterday\nmore\n", SaveError::Kind::historyFailed,
         "Couldn't keep a copy of the previous notes, so nothing was saved: Not a directory."},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        writeNotesFile(folder, "from yesterday\n", folder.now.addDays(-1));
        // A plain file in the place of the folder makes every path below it fail with "Not a
        // directory", also for root. Loading still works, because it needs only notes.txt.
        writeBytes(folder.history(), "a file where the history folder goes");
        auto store = folder.makeStore();
        loadedText(*store);
        const SaveError error = saveError(store->save(c.text));
        EXPECT_EQ(error.kind(), c.kind) << c.name;
        EXPECT_EQ(error.text(), c.message) << c.name;
        EXPECT_EQ(readBytes(folder.notes()), "from yesterday\n") << c.name;
    }
}

TEST(NotesStore, AReloadKeepsTheLastSavedVersionWhenTheNewOneWouldLoseText) {
    const QString copyName = QStringLiteral("notes-2026-03-14-092653.txt");
    struct Case {
        const char* name;
        std::function<void(const QString& notes)> change;
        NotesStore::Reload::Kind kind;
        QString text;
        QString message;
        bool copy;
    };
    using Kind = NotesStore::Reload::Kind;
    // The last column says whether the last saved version must go to history. It must when the
    // file on disk no longer contains all of it, and also when the file can't be read, since the
    // old text may then be the only usable one. The case with only text added needs no copy,
    // because the old text is still there.
    const Case cases[] = {
        {"nothing changed", [](const QString&) {}, Kind::unchanged, {}, {}, false},
        {"text only added", [](const QString& notes) { writeBytes(notes, "one two three\nfour\n"); }, Kind::reloaded,
         "one two three\nfour\n", {}, false},
        {"text dropped", [](const QString& notes) { writeBytes(notes, "one three\n"); }, Kind::reloaded,
         "one three\n", {}, true},
        {"deleted", [](const QString& notes) { QFile::remove(notes); }, Kind::reloaded, "", {}, true},
        {"not UTF-8 any more", [](const QString& notes) { writeBytes(notes, "one two three\n\xff"); },
         Kind::unreadable, {}, kUtf8Refusal, true},
        {"a folder in its place",
         [](const QString& notes) {
             QFile::remove(notes);
             QDir().mkpath(notes);
         },
         Kind::unreadable, {}, kFolderRefusal, true},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        writeNotesFile(folder, "one two three\n", folder.now);
        auto store = folder.makeStore();
        loadedText(*store);
        c.change(folder.notes());
        // A deleted file counts as empty text, not as an error: the reload gives "" and the store
        // stays loaded, so the next save makes the file again.
        const NotesStore::Reload reload = reloadOf(store->reload());
        const std::optional<QString> keptAt = c.copy ? std::optional(folder.history(copyName)) : std::nullopt;
        EXPECT_EQ(reload, (NotesStore::Reload{c.kind, c.text, c.message, keptAt})) << c.name;
        if (keptAt) {
            EXPECT_EQ(readBytes(*keptAt), "one two three\n") << c.name;
        }
        EXPECT_EQ(folder.historyFiles(), c.copy ? QStringList{copyName} : QStringList{}) << c.name;
        // A refused file refuses every save until it reads again.
        EXPECT_EQ(store->isLoaded(), c.kind != Kind::unreadable) << c.name;
    }
}

TEST(NotesStore, ChangedOnDiskComparesTheFileWithTheLastLoadedOrSavedBytes) {
    struct Case {
        const char* name;
        QString saved;  // what the store last saved
        std::function<void(const QString& notes)> change;
        bool changed;
    };
    // A missing file equals an empty one, so deleting it matters only if text had been saved. A
    // file that can't be read counts as changed, because the store can't confirm that its bytes
    // are still there.
    const Case cases[] = {
        {"the same bytes", "abc", [](const QString&) {}, false},
        {"other bytes", "abc", [](const QString& notes) { writeBytes(notes, "abd"); }, true},
        {"deleted, text saved", "abc", [](const QString& notes) { QFile::remove(notes); }, true},
        {"deleted, nothing saved", "", [](const QString& notes) { QFile::remove(notes); }, false},
        {"a folder in its place", "abc",
         [](const QString& notes) {
             QFile::remove(notes);
             QDir().mkpath(notes);
         },
         true},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        auto store = folder.makeStore();
        // Without a load there is nothing to compare with, so the answer is false.
        EXPECT_FALSE(store->changedOnDisk()) << c.name << ": not loaded yet";
        loadedText(*store);
        savedOutcome(store->save(c.saved));
        c.change(folder.notes());
        EXPECT_EQ(store->changedOnDisk(), c.changed) << c.name;
    }
}

TEST(NotesStore, NotesAndTheirHistoryArePrivateToTheUser) {
    NotesFolder folder;
    writeNotesFile(folder, "secret token\nline two\n", folder.now);
    writeBytes(folder.history("removed-2026-03-13.txt"), "--- 2026-03-13 10:00:00 removed 4 bytes\nold!\n");
    writeBytes(folder.history("notes-2026-03-12.txt"), "older notes\n");
    writeBytes(folder.root() + "/elsewhere.txt", "not the notes'");
    // A link inside the history folder, pointing to a file that isn't part of the notes. Changing
    // the mode through the link would alter that other file.
    ASSERT_EQ(::symlink(QFile::encodeName(folder.root() + "/elsewhere.txt").constData(),
                        QFile::encodeName(folder.history("link.txt")).constData()),
              0);
    const QStringList folders{folder.root() + "/notes", folder.history()};
    const QStringList files{folder.notes(), folder.history("removed-2026-03-13.txt"),
                            folder.history("notes-2026-03-12.txt"), folder.root() + "/elsewhere.txt"};
    for (const QString& path : folders) ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0755), 0);
    for (const QString& path : files) ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    // With this mask a plain file creation would give mode 0644, so the 0600 below has to come
    // from the store. The mask holds for the whole process, and it is put back before the first
    // assertion that can leave the test early.
    const mode_t umaskBefore = ::umask(022);

    auto store = folder.makeStore();
    loadedText(*store);
    // Loading alone has to tighten folders and files that were already there with wider modes,
    // including old history. Only the first three files belong to the notes.
    for (const QString& path : folders) EXPECT_EQ(permissions(path), 0700) << path.toStdString();
    for (const QString& path : files.mid(0, 3)) EXPECT_EQ(permissions(path), 0600) << path.toStdString();
    EXPECT_EQ(permissions(folder.root() + "/elsewhere.txt"), 0644);  // a link in history is not followed
    // Drops "secret token" and its line break, 13 of 22 bytes, which makes the save create a log
    // and a timed copy, the two kinds of history file whose modes are checked next.
    const Outcome outcome = savedOutcome(store->save("line two\n"));  // half gone: logged and copied
    ::umask(umaskBefore);
    ASSERT_EQ(outcome.copies.size(), 1);
    EXPECT_EQ(permissions(outcome.copies[0]), 0600);
    EXPECT_EQ(permissions(folder.history("removed-2026-03-14.txt")), 0600);
    EXPECT_EQ(permissions(folder.notes()), 0600);

    // Folders and files made afresh are private from the start.
    NotesFolder fresh;
    auto second = fresh.makeStore();
    loadedText(*second);
    savedOutcome(second->save("first\n"));
    fresh.now = fresh.now.addDays(1);
    // Saving empty text a day later removes everything, yet only two files result: the day copy
    // already holds the version that a timed copy would have kept.
    savedOutcome(second->save(""));
    for (const QString& name : fresh.historyFiles())
        EXPECT_EQ(permissions(fresh.history(name)), 0600) << name.toStdString();
    EXPECT_EQ(fresh.historyFiles().size(), 2);  // the day copy and the next day's log
    EXPECT_EQ(permissions(fresh.history()), 0700);
}

// Runs only as a child of the test below: it lowers its own file-size limit, so the log and then notes.txt
// cannot grow, and raises it again.
TEST(NotesStoreChild, SavesPastAFileSizeLimitFailWholeAndARetryDoesNothingTwice) {
    const QString root = qEnvironmentVariable("MIRVEL_NOTES_LIMIT_ROOT");
    if (root.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead of ending the process
    auto limitFiles = [](rlim_t bytes) {
        // Only the soft limit is lowered. The hard limit stays unlimited, because an ordinary
        // process couldn't raise it again for the last save.
        const rlimit limit{bytes, RLIM_INFINITY};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    };
    NotesStore store(root, [] { return NotesFolder::startTime(); }, NotesFolder::zone());
    const QString notes = store.notesURL();
    const QString log = store.historyURL() + "/removed-2026-03-14.txt";
    const QByteArray before = readBytes(notes);
    QString text = QString::fromUtf8(before);
    text.replace(100, 300, QString(1100, QLatin1Char('n')));  // 300 bytes removed, 1,800 in all
    loadedText(store);

    // The new entry takes 343 bytes, a 42-byte header line, the 300 removed bytes and a line
    // break. On top of the log that is more than 1,500, so the write stops partway and the store
    // has to cut the log back.
    limitFiles(1500);  // the log holds 1,300 bytes: its next entry cannot be whole
    const qint64 logSize = QFileInfo(log).size();
    EXPECT_EQ(saveError(store.save(text)).text(),
              "Couldn't record the removed text in history, so nothing was saved: File too large.");
    EXPECT_EQ(QFileInfo(log).size(), logSize);
    EXPECT_EQ(readBytes(notes), before);

    limitFiles(1700);  // the entry and the copy fit, the new text does not
    // The first attempt logs the entry and makes the copy before the 1,800 bytes of new text fail.
    // The second fails at the same place and must recognise that the history for this change is
    // already there.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(saveError(store.save(text)).text(), "Couldn't save notes: File too large.") << attempt;
        EXPECT_EQ(readBytes(notes), before) << attempt;
    }
    limitFiles(RLIM_INFINITY);
    // Reports no copy although one exists: an earlier failed attempt made it, and this save adds
    // none.
    EXPECT_EQ(savedOutcome(store.save(text)), (Outcome{true, {}, std::nullopt}));
}

TEST(NotesStore, ASaveThatCannotReachTheDiskFailsWholeAndItsRetryLogsAndCopiesNothingTwice) {
    NotesFolder folder;
    const QByteArray before = linesOf(1000);
    writeNotesFile(folder, before, folder.now);
    const QByteArray earlier = "--- 2026-03-14 08:00:00 removed 1250 bytes\n" + QByteArray(1250, 'e') + "\n";
    writeBytes(folder.history("removed-2026-03-14.txt"), earlier);
    // These bounds make the child's limits work. With 343 more bytes the log ends between 1,593
    // and 1,693, too long for the limit of 1,500 but within 1,700. A change to the header or the
    // sizes has to keep both true.
    ASSERT_GT(earlier.size(), 1250);
    ASSERT_LT(earlier.size(), 1350);

    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The limit holds for a whole process and would disturb the other tests, so the saves run in a
    // child that works on the same folder. What it left on disk is checked here.
    testsupport::startThisProgram(child, "NotesStoreChild.*", {{"MIRVEL_NOTES_LIMIT_ROOT", folder.root()}});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 isn't enough: a skipped test, or a filter that matches nothing, gives that
    // too. Only a test that really ran is counted as passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();

    QByteArray after = before;
    after.replace(100, 300, QByteArray(1100, 'n'));
    EXPECT_EQ(readBytes(folder.notes()), after);
    const auto entries = folder.removedEntries();
    // The prepared entry and one new one. Three or four would mean that a retry had logged the
    // same 300 bytes again.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[1].bytes, before.mid(100, 300));
    // One copy of the version before, nothing half-written.
    EXPECT_EQ(folder.historyFiles(), (QStringList{"notes-2026-03-14-092653.txt", "removed-2026-03-14.txt"}));
    EXPECT_EQ(readBytes(folder.history("notes-2026-03-14-092653.txt")), before);
    // Hidden files are listed too, so a temporary file left behind by one of the failed writes
    // would be found.
    EXPECT_EQ(QDir(folder.root() + "/notes").entryList(QDir::Files | QDir::Hidden), QStringList{"notes.txt"});
}
