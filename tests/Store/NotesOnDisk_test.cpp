// The notes files seen from outside: a small driver (this program run again) keeps the notes of a data folder
// through the autosave as the application does, following a script; the tests make and change the files
// with the shell, as the user or another program would, and read what ends up on disk.

#include "CobaltineKit/Store/NotesAutosave.h"

#include "support/Files.h"
#include "support/NotesFolder.h"
#include "support/QtPrinting.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::NotesFolder;
using testsupport::readBytes;

namespace {

// Passed to the child through its environment. The root variable also decides whether the driver
// test runs at all: in an ordinary run it is unset and the test skips itself.
const char* const kDriverRoot = "MIRVEL_NOTES_DRIVER_ROOT";
const char* const kDriverScript = "MIRVEL_NOTES_DRIVER_SCRIPT";

// The store's clock in seconds since the epoch, for the shell's `touch -d @…`.
QString driverEpoch() { return QString::number(NotesFolder::startTime().toSecsSinceEpoch()); }

// Turns a result into one line that the parent process can compare. Only file names are given,
// because the data folder differs from run to run. For example, a save that wrote and kept one
// timed copy gives "saved wrote=1 copies=notes-2026-03-14-092653.txt outside=-", where "-" means
// no outside version was found.
QString describeResult(const NotesStore::SaveResult& result) {
    if (const auto* error = std::get_if<NotesStore::SaveError>(&result)) return "failed " + error->text();
    const auto& outcome = std::get<NotesStore::SaveOutcome>(result);
    QStringList copies;
    for (const QString& copy : outcome.copies) copies.append(QFileInfo(copy).fileName());
    return QStringLiteral("saved wrote=%1 copies=%2 outside=%3")
        .arg(outcome.wroteFile ? 1 : 0)
        .arg(copies.join(','), outcome.outsideVersionKeptAt ? QFileInfo(*outcome.outsideVersionKeptAt).fileName()
                                                             : QStringLiteral("-"));
}

// Runs the driver on `root`; gives the lines it printed.
QStringList runNotesDriver(const QString& root, const QStringList& script) {
    QProcess child;
    // Runs this same test program with a filter that selects the driver test. The script's
    // commands are joined by line breaks, so a command can't hold a real one; "set" takes a
    // backslash and an n instead.
    testsupport::startThisProgram(child, "NotesDriver.*", {{kDriverRoot, root}, {kDriverScript, script.join('\n')}});
    EXPECT_TRUE(child.waitForFinished(60000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    QStringList lines;
    // The child prints GoogleTest's own lines to the same output. The "> " prefix picks out the
    // driver's lines and is cut off here.
    for (const QString& line : output.split('\n'))
        if (line.startsWith("> ")) lines.append(line.mid(2));
    return lines;
}

// A shell command in the data folder, as another program would change the files.
void shellIn(const QString& root, const QString& command) {
    QProcess shell;
    shell.setWorkingDirectory(root);
    shell.start("/bin/sh", {"-c", command});
    ASSERT_TRUE(shell.waitForFinished(30000)) << command.toStdString();
    ASSERT_EQ(shell.exitCode(), 0) << command.toStdString() << shell.readAllStandardError().toStdString();
}

QByteArray sha256Of(const QString& path) { return QCryptographicHash::hash(readBytes(path), QCryptographicHash::Sha256); }

}  // namespace

// The driver: keeps the notes of MIRVEL_NOTES_DRIVER_ROOT at the tests' fixed time, following the script's
// lines, and prints "> " lines. Commands: load | set <text, \n for a line break> | cut <at> <count> |
// edits <count> <prefix> (that many edits in one main-thread turn) | flush | wait (for the next result) |
// run <shell command, in the data folder>.
TEST(NotesDriver, FollowsItsScript) {
    const QString root = qEnvironmentVariable(kDriverRoot);
    if (root.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    auto store = std::make_shared<NotesStore>(root, [] { return NotesFolder::startTime(); }, NotesFolder::zone());
    NotesAutosave autosave(store, 500ms);
    std::vector<NotesStore::SaveResult> results;
    autosave.setOnResult([&](const NotesStore::SaveResult& result) { results.push_back(result); });
    auto print = [](const QString& line) {
        std::printf("> %s\n", qPrintable(line));
        std::fflush(stdout);
    };
    QString text;
    int reads = 0;
    // Stands for one keystroke: it updates the driver's text and schedules a source holding this
    // edit's own copy. The counter inside the source shows how many edits were really read, which
    // "wait" prints as reads=.
    auto edit = [&](const QString& next) {
        text = next;
        autosave.schedule([&reads, next] {
            ++reads;
            return next;
        });
    };
    for (const QString& line : qEnvironmentVariable(kDriverScript).split('\n')) {
        const QString command = line.section(' ', 0, 0);
        const QString argument = line.section(' ', 1);
        if (command == "load") {
            const NotesStore::LoadResult loaded = autosave.load();
            text = loaded.text;
            print(loaded.kind == NotesStore::LoadResult::Kind::loaded ? "loaded " + QString::number(text.size())
                                                                      : "unreadable " + loaded.message);
        } else if (command == "set") {
            // The script holds a backslash followed by n, as two characters, and this makes them a
            // line break. "run" leaves them alone, because the shell's printf does the same for
            // its own text.
            edit(QString(argument).replace("\\n", "\n"));
        } else if (command == "cut") {
            // The position and count are in UTF-16 units of the current text, not bytes. The
            // scripts cut ASCII text, where both are the same: "cut 100 150" removes bytes 100 to
            // 249.
            edit(QString(text).remove(argument.section(' ', 0, 0).toInt(), argument.section(' ', 1, 1).toInt()));
        } else if (command == "edits") {
            // The first word is the count and the rest, including a trailing space, is the prefix:
            // "edits 10 notes: edit " ends with the text "notes: edit 10". The loop never returns
            // to the event loop, so no delay can elapse between the edits.
            for (int n = 1; n <= argument.section(' ', 0, 0).toInt(); ++n)
                edit(argument.section(' ', 1) + QString::number(n) + "\n");
        } else if (command == "flush") {
            // A flush reports its result before it returns, and reports nothing when there was
            // nothing to save. Comparing the count before and after tells the two apart, so an
            // earlier result isn't printed again.
            const size_t before = results.size();
            autosave.flush();
            print(results.size() > before ? describeResult(results.back()) : QStringLiteral("nothing to save"));
        } else if (command == "wait") {
            const size_t before = results.size();
            // Background results reach the callback only while the event loop runs, so none can
            // slip in between the edits and this count.
            ASSERT_TRUE(testsupport::pumpUntil([&] { return results.size() > before; }, 30s));
            print(describeResult(results.back()) + QStringLiteral(" reads=%1").arg(reads));
        } else if (command == "run") {
            shellIn(root, argument);
        } else {
            FAIL() << "unknown command: " << line.toStdString();
        }
    }
}

TEST(NotesOnDisk, AFileThatIsNotUtf8OrCannotBeReadIsRefusedAndNeverWritten) {
    struct Case {
        const char* name;
        const char* make;
        const char* message;
    };
    const Case cases[] = {
        {"not UTF-8", "mkdir -p notes && printf '\\377\\376' > notes/notes.txt",
         "unreadable notes.txt isn't UTF-8 text, so Mirvel will not write over it. Fix the file, then close and "
         "reopen Notes (Ctrl+Shift+4)."},
        {"a folder named notes.txt", "mkdir -p notes/notes.txt",
         "unreadable notes.txt exists but couldn't be read, so Mirvel will not write over it: Is a directory. Fix the "
         "file, then close and reopen Notes (Ctrl+Shift+4)."},
    };
    for (const Case& c : cases) {
        NotesFolder folder;
        // Made by the shell before the driver starts. The octal escapes give the bytes FF and FE,
        // which never occur in UTF-8, and the folder makes the read itself fail.
        shellIn(folder.root(), c.make);
        const QByteArray before = sha256Of(folder.notes());
        const QStringList lines = runNotesDriver(folder.root(), {"load", "set my notes", "flush"});
        const QString refusal = QString::fromUtf8(c.message);
        // Two lines for three commands, since "set" prints nothing. The flush has to fail with the
        // same message the load gave, so the expected second line swaps the word "unreadable" for
        // "failed".
        EXPECT_EQ(lines, (QStringList{refusal, "failed " + refusal.mid(QStringLiteral("unreadable ").size())}))
            << c.name;
        EXPECT_EQ(sha256Of(folder.notes()), before) << c.name;
        EXPECT_TRUE(folder.historyFiles().isEmpty()) << c.name;
    }
}

TEST(NotesOnDisk, DeletingOneHundredFiftyThenSixtyBytesLogsFirstAndThenAlsoCopies) {
    NotesFolder folder;
    // The touch sets the file's time to the driver's fixed clock. Left at the real time, the file
    // would seem to come from another day, and the first save could add a day copy that the
    // expected lines don't have.
    shellIn(folder.root(), "mkdir -p notes && yes 'a line of notes' | head -c 1000 > notes/notes.txt && "
                           "touch -d @" + driverEpoch() + " notes/notes.txt");
    const QByteArray original = readBytes(folder.notes());
    ASSERT_EQ(original.size(), 1000);
    const QStringList lines = runNotesDriver(folder.root(), {"load", "cut 100 150", "flush", "cut 100 60", "flush"});
    // 150 removed bytes are below both limits, 200 bytes and half of 1,000, so the first flush
    // only logs. The next 60 make 210 since the last copy, which passes 200, so the second flush
    // also keeps the version before it.
    EXPECT_EQ(lines, (QStringList{"loaded 1000", "saved wrote=1 copies= outside=-",
                                  "saved wrote=1 copies=notes-2026-03-14-092653.txt outside=-"}));
    const auto entries = folder.removedEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].bytes.size(), 150);
    EXPECT_EQ(entries[1].bytes.size(), 60);
    QByteArray afterFirst = original;
    afterFirst.remove(100, 150);
    EXPECT_EQ(readBytes(folder.history("notes-2026-03-14-092653.txt")), afterFirst);
    // remove() changes afterFirst in place, so this has to come after the comparison with the
    // history copy, which needs the text as it was after the first cut.
    EXPECT_EQ(readBytes(folder.notes()), afterFirst.remove(100, 60));
}

TEST(NotesOnDisk, AnOutsideChangeIsKeptInHistoryAndNamedBySaveThatFollows) {
    NotesFolder folder;
    shellIn(folder.root(), "mkdir -p notes && printf 'first version\\n' > notes/notes.txt && touch -d @" +
                               driverEpoch() + " notes/notes.txt");
    const QStringList lines = runNotesDriver(
        folder.root(), {"load", "set first version\\nmine\\n", "flush",
                        "run printf 'changed outside\\n' > notes/notes.txt && touch -d @" + driverEpoch() +
                            " notes/notes.txt",
                        "set first version\\nmine\\nmore\\n", "flush"});
    ASSERT_EQ(lines.size(), 3);
    // The line of the second flush, after those of the load and the first flush; "set" and "run"
    // print nothing. The copy and the outside version are one file, so its name appears in both
    // places.
    EXPECT_EQ(lines[2], "saved wrote=1 copies=notes-2026-03-14-092653.txt outside=notes-2026-03-14-092653.txt");
    EXPECT_EQ(readBytes(folder.history("notes-2026-03-14-092653.txt")), "changed outside\n");
    EXPECT_EQ(readBytes(folder.notes()), "first version\nmine\nmore\n");
}

TEST(NotesOnDisk, TwoTimedCopiesInOneSecondAreTheSecondNumbered) {
    NotesFolder folder;
    shellIn(folder.root(), "mkdir -p notes && printf 'aaaaaaaaaabbbbbbbbbbcccccccccc' > notes/notes.txt && "
                           "touch -d @" + driverEpoch() + " notes/notes.txt");
    const QStringList lines =
        runNotesDriver(folder.root(), {"load", "set aaaaaaaaaa", "flush", "set aaaaa", "flush"});
    // Both saves remove at least half: 20 of 30 bytes, then 5 of 10. The driver's clock stands
    // still, so the two copies want the same name and the second gets "-2" instead of replacing
    // the first.
    EXPECT_EQ(lines, (QStringList{"loaded 30", "saved wrote=1 copies=notes-2026-03-14-092653.txt outside=-",
                                  "saved wrote=1 copies=notes-2026-03-14-092653-2.txt outside=-"}));
    EXPECT_EQ(readBytes(folder.history("notes-2026-03-14-092653.txt")), "aaaaaaaaaabbbbbbbbbbcccccccccc");
    EXPECT_EQ(readBytes(folder.history("notes-2026-03-14-092653-2.txt")), "aaaaaaaaaa");
}

TEST(NotesOnDisk, TenEditsInOneTurnAreOneWriteOfTheTenthAndAFlushRightAfterAnEditWritesBeforeItReturns) {
    NotesFolder folder;
    shellIn(folder.root(), "mkdir -p notes && printf 'notes: start\\n' > notes/notes.txt && touch -d @" +
                               driverEpoch() + " notes/notes.txt");
    // The driver reads only the tenth text, writes once, and has nothing left for the flush.
    EXPECT_EQ(runNotesDriver(folder.root(), {"load", "edits 10 notes: edit ", "wait", "flush"}),
              (QStringList{"loaded 13", "saved wrote=1 copies= outside=- reads=1", "nothing to save"}));
    EXPECT_EQ(readBytes(folder.notes()), "notes: edit 10\n");
    const auto entries = folder.removedEntries();
    ASSERT_EQ(entries.size(), 1);  // one write: "start" gave way once
    EXPECT_EQ(entries[0].bytes, "start");

    // The driver ends right after its flush, without running its event loop: the flush itself wrote.
    EXPECT_EQ(runNotesDriver(folder.root(), {"load", "set notes: typed and closed\\n", "flush"}),
              (QStringList{"loaded 15", "saved wrote=1 copies= outside=-"}));
    EXPECT_EQ(readBytes(folder.notes()), "notes: typed and closed\n");
}
