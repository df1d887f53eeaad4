/*
 * Exercises the store of boards and recent projects against real files in a temporary folder. The
 * first tests settle where the root lies and when a legacy folder is moved there; the next follow
 * boards through save, load, set-aside and removal; the last ones cover the recent projects list,
 * its queued writes and a save cut short by a kill. Most of them prepare files by hand, call the
 * store, then read the bytes, names or inode on disk, so that a wrong write shows even when the
 * returned value looks right.
 */
#include "CobaltineKit/Records/StoreCoder.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/Files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

using testsupport::readBytes;
using testsupport::writeBytes;

// Tells a replaced file from an untouched one even when the bytes are equal, because an atomic
// replace brings in a new inode. Gives 0 when the path cannot be read by stat.
ino_t inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Lists hidden and special files too, so a leftover temporary file or a FIFO cannot escape a
// comparison. Sorted by name, which lets tests rely on positions.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whole seconds counted from 2026-01-01T00:00:00Z, so at(10) is the "2026-01-01T00:00:10Z" written
// by hand in the JSON below.
QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(1767225600 + seconds, Qt::UTC); }

// The exact bytes expected on disk for a board. A board that cannot be encoded must not be passed,
// as the result is unwrapped unchecked.
QByteArray encoded(const Workspace& workspace) { return storeEncoder().encode(workspace).value(); }

// The index sets the name, position and creation time, so consoles of one board differ: index 3
// gives "Claude 3" at 60, 120, created at(3). The two identifiers are random on each call.
ConsoleRecord console(int index, const QString& cwd) {
    ConsoleRecord record;
    record.id = QUuid::createUuid();
    record.name = QStringLiteral("Claude %1").arg(index);
    record.frame = BoardRect{20.0 * index, 40.0 * index, 640, 400, {}};
    record.cwd = cwd;
    record.sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.createdAt = at(index);
    return record;
}

// Date and time as in 20250101-000000; the anchors reject anything before or after it.
const QRegularExpression kStamp(QStringLiteral("^\\d{8}-\\d{6}$"));

// Gives each test its own temporary folder, removed with the fixture. The data root below it is
// only a path at first, so tests can check who creates it.
class WorkspaceStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(temp.isValid()); }
    QString path(const QString& relative) const { return temp.filePath(relative); }
    QString dataRoot() const { return path("data"); }

    QTemporaryDir temp;
};

}  // namespace

// The release identifier must match in case and must end there or go on with a dot; each later dot
// becomes a hyphen, so a ".beta.nightly" ending gives "-beta-nightly". Anything else, no
// identifier included, gets the development folder, which keeps unknown builds away from release
// data.
TEST(WorkspaceStoreFolder, FolderNameFollowsTheBundleIdentifier) {
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, "Mirvel-dev"},
        {"com.ferrolumine.Mirvel", "Mirvel"},
        {"com.ferrolumine.Mirvel.dev", "Mirvel-dev"},
        {"com.ferrolumine.Mirvel.beta.nightly", "Mirvel-beta-nightly"},
        {"com.ferrolumine.Mirvel.", "Mirvel-"},
        {"com.ferrolumine.MirvelBeta", "Mirvel-dev"},
        {"com.ferrolumine.mirvel", "Mirvel-dev"},
        {"", "Mirvel-dev"},
    };
    for (const auto& [identifier, folder] : cases)
        EXPECT_EQ(WorkspaceStore::folderName(identifier), folder) << identifier.value_or("<none>").toStdString();
}

// The environment override wins over the identifier, but an empty value counts as unset.
TEST(WorkspaceStoreFolder, DefaultRootIsTheOverrideOrTheNamedFolderUnderTheBase) {
    QProcessEnvironment environment;
    EXPECT_EQ(WorkspaceStore::defaultRoot(std::nullopt, environment, "/base"), "/base/Mirvel-dev");
    environment.insert("TQ_DATA_DIR", "");
    EXPECT_EQ(WorkspaceStore::defaultRoot(QString("com.ferrolumine.Mirvel"), environment, "/base"), "/base/Mirvel");
    // An absolute override is returned as written: the tilde is not expanded and the final slash
    // stays.
    environment.insert("TQ_DATA_DIR", "/tmp/~x/data/");
    EXPECT_EQ(WorkspaceStore::defaultRoot(QString("com.ferrolumine.Mirvel"), environment, "/base"), "/tmp/~x/data/");
    // A relative override is resolved against the current directory, not against the base.
    environment.insert("TQ_DATA_DIR", "rel/data");
    EXPECT_EQ(WorkspaceStore::defaultRoot(std::nullopt, environment, "/base"), QDir::currentPath() + "/rel/data");
}

// Two legacy folders exist, and only the first in order may move. The whole folder is renamed, so
// its old path must be gone afterwards and no error may be reported.
TEST_F(WorkspaceStoreTest, ReleaseBuildMovesTheFirstLegacyFolderOnce) {
    const QString base = path("share");
    writeBytes(base + "/Plasmor/projects.json", "[]");
    writeBytes(base + "/Cobaltine/marker", "cobaltine");
    QProcessEnvironment environment;
    environment.insert("TQ_DATA_DIR", "");  // empty counts as unset
    int reports = 0;
    const auto report = [&](const StoreError&) { ++reports; };

    const std::optional<QString> release = WorkspaceStore::releaseBundleId;
    EXPECT_EQ(WorkspaceStore::resolveRoot(release, environment, base, report), base + "/Mirvel");
    EXPECT_EQ(readBytes(base + "/Mirvel/projects.json"), "[]");
    EXPECT_FALSE(QFileInfo::exists(base + "/Plasmor"));
    EXPECT_EQ(readBytes(base + "/Cobaltine/marker"), "cobaltine");

    // The target exists now: the second legacy folder stays where it is.
    EXPECT_EQ(WorkspaceStore::resolveRoot(release, environment, base, report), base + "/Mirvel");
    EXPECT_EQ(readBytes(base + "/Cobaltine/marker"), "cobaltine");
    // A second move would have merged or replaced the release folder's contents, and this marker
    // would show it.
    EXPECT_FALSE(QFileInfo::exists(base + "/Mirvel/marker"));
    EXPECT_EQ(reports, 0);
}

// Only a folder counts as legacy data. With a plain file under the first legacy name nothing
// moves, and the root is still returned as a path that does not exist yet.
TEST_F(WorkspaceStoreTest, LegacyNameTakenByAPlainFileIsNotMoved) {
    const QString base = path("share");
    writeBytes(base + "/Plasmor", "a file");
    const std::optional<QString> release = WorkspaceStore::releaseBundleId;
    EXPECT_EQ(WorkspaceStore::resolveRoot(release, {}, base, {}), base + "/Mirvel");
    EXPECT_FALSE(QFileInfo::exists(base + "/Mirvel"));  // resolving creates nothing
    EXPECT_EQ(readBytes(base + "/Plasmor"), "a file");

    // The file under the first name does not end the search: the second legacy name is now a
    // folder and is moved.
    writeBytes(base + "/Cobaltine/marker", "cobaltine");
    EXPECT_EQ(WorkspaceStore::resolveRoot(release, {}, base, {}), base + "/Mirvel");
    EXPECT_EQ(readBytes(base + "/Mirvel/marker"), "cobaltine");
    EXPECT_EQ(readBytes(base + "/Plasmor"), "a file");
}

// Moving is limited to the release identifier, without an override, while nothing holds the target
// name. Each case breaks one of these conditions and expects the legacy folder to stay in place.
TEST_F(WorkspaceStoreTest, NoMigrationForOverridesOtherBuildsOrATakenTarget) {
    struct Case {
        const char* what;
        std::optional<QString> identifier;
        QString dataDir;
        bool targetIsAFile;
        QString expected;  // relative to the base, or absolute
    };
    const QString override = path("override");
    const std::vector<Case> cases = {
        {"override", WorkspaceStore::releaseBundleId, override, false, override},
        {"development build", QString("com.ferrolumine.Mirvel.dev"), {}, false, "Mirvel-dev"},
        {"no identifier", std::nullopt, {}, false, "Mirvel-dev"},
        {"target is a file", WorkspaceStore::releaseBundleId, {}, true, "Mirvel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh base per case, so that a move made by one case could not hide the result of the
        // next.
        QTemporaryDir baseDir;
        const QString base = baseDir.path();
        writeBytes(base + "/Plasmor/marker", "plasmor");
        // A plain file is enough to count as a taken target; the root is returned all the same.
        if (c.targetIsAFile) writeBytes(base + "/Mirvel", "taken");
        QProcessEnvironment environment;
        if (!c.dataDir.isEmpty()) environment.insert("TQ_DATA_DIR", c.dataDir);
        // The override case expects its own absolute path, the others a name under this case's
        // base.
        const QString expected = c.expected.startsWith('/') ? c.expected : base + '/' + c.expected;
        EXPECT_EQ(WorkspaceStore::resolveRoot(c.identifier, environment, base, {}), expected);
        EXPECT_EQ(readBytes(base + "/Plasmor/marker"), "plasmor");
    }
}

// The path is hashed as UTF-8 bytes without being normalised, so a final slash gives another
// folder. Changing this would leave boards already saved under the old names out of reach.
TEST_F(WorkspaceStoreTest, ProjectFolderIsTheShortHashOfThePathAsGiven) {
    // printf '%s' PATH | sha256sum, first 16 digits.
    EXPECT_EQ(WorkspaceStore::projectHash("/Users/me/Projects/mirvel"), "9428bfb033b5c77c");
    EXPECT_EQ(WorkspaceStore::projectHash("/Users/me/Projects/mirvel/"), "7c3f954c895607b9");
    EXPECT_EQ(WorkspaceStore::projectHash(QString::fromUtf8("/home/zoë/проект")), "79a314c2f3930e31");

    // The root loses its final slash here, so the paths built from it have no doubled slash.
    const WorkspaceStore store(dataRoot() + "/");
    EXPECT_EQ(store.root(), dataRoot());
    EXPECT_EQ(store.directory("/Users/me/Projects/mirvel"), dataRoot() + "/workspaces/9428bfb033b5c77c");
    EXPECT_EQ(store.socketURL(), dataRoot() + "/run/tq.sock");
    EXPECT_EQ(store.claudeSettingsURL(), dataRoot() + "/tq-claude-settings.json");
    EXPECT_FALSE(QFileInfo::exists(dataRoot()));  // a store creates no folder
}

TEST_F(WorkspaceStoreTest, SaveWritesACopyStampedNowUnderItsOwnProject) {
    WorkspaceStore store(dataRoot());
    Workspace board = Workspace::create("Board", "/Users/me/Projects/mirvel");
    board.savedAt = at(0);
    board.consoles.append(console(1, board.projectPath));

    // A second of slack leaves room for a stored time that has lost its fraction.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_EQ(store.save(board), std::nullopt);
    EXPECT_EQ(board.savedAt, at(0));  // the caller's value is not changed

    // Spells out the name format, upper case without braces, instead of calling formatUuid, so a
    // change in that helper would be noticed.
    const QString file =
        dataRoot() + "/workspaces/9428bfb033b5c77c/" + board.id.toString(QUuid::WithoutBraces).toUpper() + ".json";
    auto written = storeDecoder().decode<Workspace>(readBytes(file));
    ASSERT_TRUE(written.ok()) << file.toStdString();
    EXPECT_GE(written->savedAt, before);
    EXPECT_LE(written->savedAt, QDateTime::currentDateTimeUtc());
    // Only the time may differ from the caller's board; with it copied over, both the value and
    // the exact bytes must match.
    Workspace expected = board;
    expected.savedAt = written->savedAt;
    EXPECT_EQ(written.value(), expected);
    EXPECT_EQ(readBytes(file), encoded(expected));

    // A board moved to another project is written into that project's folder.
    Workspace moved = board;
    moved.projectPath = "/Users/me/Projects/mirvel/";
    ASSERT_EQ(store.save(moved), std::nullopt);
    EXPECT_EQ(store.load("/Users/me/Projects/mirvel/").workspaces.size(), 1);
    // The earlier file stays in the old project's folder: saving a moved board does not delete it,
    // so the same board now loads from both paths.
    EXPECT_EQ(store.load("/Users/me/Projects/mirvel").workspaces.size(), 1);
}

// Goes through the three ways a save can fail, creating the folder, encoding and writing, and
// checks that each has its own kind and leaves what was on disk.
TEST_F(WorkspaceStoreTest, FailedSavesReportAndKeepThePreviousFile) {
    {
        // With a plain file as the root, no folder can be made below it. It is removed at the end
        // of the block so that the same root works for the rest.
        writeBytes(dataRoot(), "not a folder");
        WorkspaceStore store(dataRoot());
        auto error = store.save(Workspace::create("B", "/p"));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), StoreError::Kind::createFolder);
        EXPECT_EQ(error->localizedDescription(),
                  "The folder “" + store.directory("/p") + "” couldn't be created: Not a directory.");
        QFile::remove(dataRoot());
    }
    WorkspaceStore store(dataRoot());
    Workspace board = Workspace::create("B", "/p");
    ASSERT_EQ(store.save(board), std::nullopt);
    const QString file = store.directory("/p") + '/' + formatUuid(board.id) + ".json";
    const QByteArray previous = readBytes(file);

    Workspace broken = board;
    // JSON has no form for NaN, so this board cannot be encoded, while everything else in it is
    // valid.
    broken.camera.zoom = std::nan("");
    auto error = store.save(broken);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), StoreError::Kind::encode);
    ASSERT_TRUE(error->codingError().has_value());
    // An encoding failure passes on the coder's own text without adding the file name, unlike the
    // folder and write failures.
    EXPECT_EQ(error->localizedDescription(), error->codingError()->localizedDescription());
    EXPECT_EQ(readBytes(file), previous);

    // Its name taken by a folder: the write fails and the folder stays.
    Workspace other = Workspace::create("C", "/p");
    const QString otherFile = store.directory("/p") + '/' + formatUuid(other.id) + ".json";
    // Writing a file inside it turns the board's own file name into a folder that is not empty.
    writeBytes(otherFile + "/inside", "x");
    error = store.save(other);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), StoreError::Kind::write);
    EXPECT_TRUE(error->localizedDescription().startsWith("The file “" + otherFile + "” couldn't be saved: "));
    EXPECT_EQ(readBytes(otherFile + "/inside"), "x");
}

// Puts one entry of each sort in the folder. Only names ending in lower-case ".json" that are
// regular files and not already set aside are read, and of these only the ones that fail to decode
// are renamed.
TEST_F(WorkspaceStoreTest, LoadReadsBoardsAndSetsAsideOnlyUndecodableJson) {
    WorkspaceStore store(dataRoot());
    const QString folder = store.directory("/p");
    Workspace a = Workspace::create("A", "/p");
    Workspace hidden = Workspace::create("Hidden", "/elsewhere");  // the stored path is not compared
    // A fixed whole-second time leaves no fraction to be lost between encoding and the comparison
    // after loading.
    a.savedAt = hidden.savedAt = at(0);
    writeBytes(folder + "/a.json", encoded(a));
    writeBytes(folder + "/.hidden.json", encoded(hidden));
    // Well-formed JSON that is not a board: set-aside covers a failed decode, not just broken
    // syntax.
    writeBytes(folder + "/b.json", "{\"name\": \"not a board\"}");
    // A valid board, yet it is neither loaded nor renamed, because the extension is matched by
    // case.
    writeBytes(folder + "/c.JSON", encoded(Workspace::create("C", "/p")));
    writeBytes(folder + "/d.corrupt-20250101-000000.json", "garbage");
    writeBytes(folder + "/notes.txt", "garbage");
    writeBytes(folder + "/json", "garbage");
    QDir().mkpath(folder + "/e.json");  // not a file: skipped without being set aside
    // Opening a FIFO for reading waits until a writer appears, so the entry's type has to be
    // checked before it is opened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/f.json").constData(), 0600), 0);  // must not block

    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const WorkspaceStore::LoadResult result = store.load("/p");
    ASSERT_EQ(result.workspaces.size(), 2);
    // The order comes from the board names, "A" before "Hidden"; by file name the hidden one would
    // be first.
    EXPECT_EQ(result.workspaces[0], a);
    EXPECT_EQ(result.workspaces[1], hidden);

    ASSERT_EQ(result.quarantined.size(), 1);
    const QFileInfo setAside(result.quarantined[0]);
    EXPECT_EQ(setAside.path(), folder);
    const QRegularExpressionMatch match =
        QRegularExpression("^b\\.corrupt-(\\d{8}-\\d{6})\\.json$").match(setAside.fileName());
    ASSERT_TRUE(match.hasMatch()) << setAside.fileName().toStdString();
    // Text without a zone is parsed as local time, so the stamp in the name is local time too.
    const QDateTime stamp = QDateTime::fromString(match.captured(1), "yyyyMMdd-HHmmss");
    // The stamp has whole seconds and can read up to a second earlier than the clock did.
    EXPECT_GE(stamp, before.addSecs(-1));
    EXPECT_LE(stamp, QDateTime::currentDateTime());
    EXPECT_EQ(readBytes(setAside.filePath()), "{\"name\": \"not a board\"}");

    // Only b.json has changed its name. Everything skipped is still there under the name it had.
    EXPECT_EQ(entries(folder),
              (QStringList{".hidden.json", "a.json", setAside.fileName(), "c.JSON", "d.corrupt-20250101-000000.json",
                           "e.json", "f.json", "json", "notes.txt"}));
    EXPECT_EQ(readBytes(folder + "/d.corrupt-20250101-000000.json"), "garbage");

    // Set-aside files are never read again.
    const WorkspaceStore::LoadResult again = store.load("/p");
    EXPECT_EQ(again.workspaces.size(), 2);
    EXPECT_TRUE(again.quarantined.isEmpty());
}

// When the set-aside name is taken, the damaged file keeps its name and is reported under it, so
// nothing is lost and the next load tries again.
TEST_F(WorkspaceStoreTest, SetAsideNeverReplacesAFileAndIsTriedAgain) {
    WorkspaceStore store(dataRoot());
    const QString folder = store.directory("/p");
    writeBytes(folder + "/b.json", "[1,");
    // Take every name the rename could pick during this test.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList blockers;
    // The stamp follows the clock, so names from 2 seconds before to 30 seconds after now are
    // taken, 33 in all; a load within that time finds no free name.
    for (int offset = -2; offset <= 30; ++offset) {
        // The C locale keeps plain digits in the stamp whatever the user's locale is.
        const QString stamp = QLocale::c().toString(now.addSecs(offset), "yyyyMMdd-HHmmss");
        blockers << folder + "/b.corrupt-" + stamp + ".json";
        writeBytes(blockers.last(), "earlier");
    }

    const WorkspaceStore::LoadResult blocked = store.load("/p");
    EXPECT_EQ(blocked.quarantined, QStringList{folder + "/b.json"});
    EXPECT_EQ(readBytes(folder + "/b.json"), "[1,");
    for (const QString& blocker : blockers) EXPECT_EQ(readBytes(blocker), "earlier");

    for (const QString& blocker : blockers) QFile::remove(blocker);
    const WorkspaceStore::LoadResult retried = store.load("/p");
    ASSERT_EQ(retried.quarantined.size(), 1);
    // The list holds the path where the file ended up: the new name after a successful rename, the
    // old one otherwise.
    EXPECT_NE(retried.quarantined[0], folder + "/b.json");
    EXPECT_EQ(readBytes(retried.quarantined[0]), "[1,");
    EXPECT_FALSE(QFileInfo::exists(folder + "/b.json"));
}

// Plain text order would put "Board 10" before "Board 9" and every capital before "alpha". Here
// numbers compare by value and case is ignored, so "board 2" falls between "Board 1" and "Board
// 9".
TEST_F(WorkspaceStoreTest, LoadSortsNamesCaseInsensitivelyWithNumbersByValue) {
    WorkspaceStore store(dataRoot());
    EXPECT_TRUE(store.load("/p").workspaces.isEmpty());  // no folder yet
    for (const char* name : {"Board 10", "board 2", "Board 1", "Board 9", "alpha"})
        ASSERT_EQ(store.save(Workspace::create(name, "/p")), std::nullopt);
    QStringList names;
    for (const Workspace& workspace : store.load("/p").workspaces) names << workspace.name;
    EXPECT_EQ(names, (QStringList{"alpha", "Board 1", "board 2", "Board 9", "Board 10"}));
}

// A missing file counts as removed, even when the project never had a folder, so callers may
// repeat a removal. Other failures are reported.
TEST_F(WorkspaceStoreTest, RemoveDeletesTheFileAndAcceptsOneAlreadyGone) {
    WorkspaceStore store(dataRoot());
    Workspace board = Workspace::create("B", "/p");
    ASSERT_EQ(store.save(board), std::nullopt);
    const QString file = store.directory("/p") + '/' + formatUuid(board.id) + ".json";
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(store.remove(board.id, "/p"), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(store.remove(board.id, "/p"), std::nullopt);
    EXPECT_EQ(store.remove(board.id, "/never/opened"), std::nullopt);

    // The board's file is gone by now, so this makes a folder under its name, which cannot be
    // removed as a file.
    writeBytes(file + "/inside", "x");
    auto error = store.remove(board.id, "/p");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), StoreError::Kind::remove);
    // On Linux, unlinking a folder fails with EISDIR; the message ends with the text of that same
    // error.
    EXPECT_EQ(error->errnoValue(), EISDIR);
    EXPECT_EQ(error->localizedDescription(), "The file “" + file + "” couldn't be removed: Is a directory.");
}

TEST_F(WorkspaceStoreTest, KeepsTheTwentyMostRecentlyOpenedProjects) {
    WorkspaceStore store(dataRoot());
    EXPECT_TRUE(store.recentProjects().isEmpty());
    // Opened in rising order of time, so the five oldest, 0 to 4, must drop out once there are
    // more than 20.
    for (int i = 0; i < 25; ++i) store.noteOpened(QStringLiteral("/projects/%1").arg(i), at(i));

    const QList<RecentProject> recent = store.recentProjects();
    ASSERT_EQ(recent.size(), 20);
    for (int i = 0; i < 20; ++i) {
        // Newest first: position 0 holds project 24 and position 19 holds project 5.
        EXPECT_EQ(recent[i].path, QStringLiteral("/projects/%1").arg(24 - i));
        EXPECT_EQ(recent[i].lastOpenedAt, at(24 - i));
    }
    // The file itself holds them in that order.
    auto stored = storeDecoder().decode<QList<RecentProject>>(readBytes(store.recentProjectsURL()));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value(), recent);
}

// Reopening updates the existing entry instead of adding a second one, so its board and any
// unknown fields survive.
TEST_F(WorkspaceStoreTest, ReopeningMovesAProjectToTheFrontWithWhatItRemembers) {
    WorkspaceStore store(dataRoot());
    // The same name in two Unicode forms: one code point for the accented letter, or a plain e
    // followed by U+0308. QString's own comparison treats them as different, so the store must
    // match them by canonical form.
    const QString composed = QString::fromUtf8("/Users/zo\u00eb/app");
    const QString decomposed = QString::fromUtf8("/Users/zoe\u0308/app");
    // The entries are deliberately not in time order: 10, 5 and 20 seconds. After the middle one
    // is reopened at 100, the list must read 100, 20, 10, so it is sorted and not just changed at
    // the front.
    writeBytes(store.recentProjectsURL(), R"([
        {"path": "/a", "lastOpenedAt": "2026-01-01T00:00:10Z"},
        {"path": ")" + composed.toUtf8() + R"(", "lastOpenedAt": "2026-01-01T00:00:05Z",
         "lastWorkspaceId": "6F1C2D3E-4A5B-4C6D-8E7F-90A1B2C3D4E5", "pinned": true},
        {"path": "/b", "lastOpenedAt": "2026-01-01T00:00:20Z"}])");

    EXPECT_EQ(store.lastWorkspaceId(decomposed), QUuid("6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5"));
    EXPECT_EQ(store.lastWorkspaceId("/a"), std::nullopt);
    EXPECT_EQ(store.lastWorkspaceId("/unknown"), std::nullopt);

    store.noteOpened(decomposed, at(100));
    const QList<RecentProject> recent = store.recentProjects();
    ASSERT_EQ(recent.size(), 3);
    EXPECT_EQ(recent[0].path, composed);  // the entry found keeps its spelling
    EXPECT_EQ(recent[0].lastOpenedAt, at(100));
    EXPECT_EQ(recent[0].lastWorkspaceId, QUuid("6f1c2d3e-4a5b-4c6d-8e7f-90a1b2c3d4e5"));
    // A field the record does not know is kept in extra and not dropped by the rewrite.
    EXPECT_EQ(recent[0].extra.keys(), QStringList{"pinned"});
    EXPECT_EQ(recent[1].path, "/b");
    EXPECT_EQ(recent[2].path, "/a");
}

// Watches the inode beside the bytes, because rewriting the same content would leave the bytes
// equal.
TEST_F(WorkspaceStoreTest, RememberingABoardWritesOnlyWhenSomethingChanges) {
    WorkspaceStore store(dataRoot());
    store.noteOpened("/a", at(1));
    const QString file = store.recentProjectsURL();
    const QByteArray initial = readBytes(file);
    const ino_t initialInode = inode(file);

    const QUuid board = QUuid::createUuid();
    // A board can only be remembered for a project already in the list; for another path the call
    // does nothing.
    store.setLastWorkspaceId(board, "/not/in/the/list");
    EXPECT_EQ(readBytes(file), initial);
    EXPECT_EQ(inode(file), initialInode);

    store.setLastWorkspaceId(board, "/a");
    EXPECT_EQ(store.lastWorkspaceId("/a"), board);
    const ino_t written = inode(file);
    EXPECT_NE(written, initialInode);  // replaced atomically

    store.setLastWorkspaceId(board, "/a");  // unchanged: no write
    EXPECT_EQ(inode(file), written);
    EXPECT_EQ(store.recentProjects().size(), 1);
}

// A list that cannot be read may still hold data, so every write is refused. This differs from a
// list that reads but does not decode, which is set aside.
TEST_F(WorkspaceStoreTest, AProjectsFileThatCannotBeReadIsNeverReplaced) {
    // Tests may run as root, which reads any file: a folder in the file's place cannot be read by anyone.
    WorkspaceStore store(dataRoot());
    const QString file = store.recentProjectsURL();
    writeBytes(file + "/inside", "keep");

    store.noteOpened("/a", at(1));
    // The direct write keeps to the same rule as noteOpened, although it does not need the old
    // entries.
    store.writeRecentProjects({RecentProject{"/b", at(2), std::nullopt, {}}});
    EXPECT_TRUE(store.recentProjects().isEmpty());
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_EQ(readBytes(file + "/inside"), "keep");
    // Neither a temporary file nor a set-aside copy may be left beside it.
    EXPECT_EQ(entries(dataRoot()), QStringList{"projects.json"});
}

TEST_F(WorkspaceStoreTest, AProjectsFileThatDoesNotDecodeIsSetAsideBeforeANewList) {
    // Broken syntax, one entry without its date, and an object in place of the list. The second
    // shows that one bad entry makes the whole list undecodable, even with a good one before it.
    const std::vector<QByteArray> damaged = {
        "not json",
        R"([{"path": "/a", "lastOpenedAt": "2026-01-01T00:00:10Z"}, {"path": "/b"}])",
        R"({"path": "/a"})",
    };
    for (const QByteArray& bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // A root per case, so that exactly two names are expected afterwards.
        QTemporaryDir root;
        WorkspaceStore store(root.path());
        writeBytes(store.recentProjectsURL(), bytes);
        EXPECT_TRUE(store.recentProjects().isEmpty());
        EXPECT_EQ(readBytes(store.recentProjectsURL()), bytes);  // reading changes nothing

        // The first write moves the damaged file away, then starts a list that holds only the new
        // project.
        store.noteOpened("/c", at(3));
        const QStringList names = entries(root.path());
        ASSERT_EQ(names.size(), 2);
        // "projects.corrupt-" sorts before "projects.json", as c comes before j.
        const QString setAside = names[0];
        EXPECT_TRUE(setAside.startsWith("projects.corrupt-")) << setAside.toStdString();
        // The prefix is 17 characters long and the stamp 15, so this cuts out just the stamp.
        EXPECT_TRUE(kStamp.match(setAside.mid(17, 15)).hasMatch());
        EXPECT_EQ(readBytes(root.filePath(setAside)), bytes);
        EXPECT_EQ(names[1], "projects.json");
        ASSERT_EQ(store.recentProjects().size(), 1);
        EXPECT_EQ(store.recentProjects()[0].path, "/c");
    }
}

// Aside calls queue their writes, and each read or direct write first lets the queued ones finish,
// so all take effect in the order they were asked for.
TEST_F(WorkspaceStoreTest, ListWritesAsideLandInOrderAndReadsWaitForThem) {
    WorkspaceStore store(dataRoot());
    const QUuid board = QUuid::createUuid();
    store.noteOpenedAside("/a", at(1));
    store.noteOpenedAside("/b", at(2));
    store.setLastWorkspaceIdAside(board, "/a");
    // Needs no flush. The board can be found only if "/a" was added before the board was set for
    // it, so this also checks the order within the queue.
    EXPECT_EQ(store.lastWorkspaceId("/a"), board);
    const QList<RecentProject> recent = store.recentProjects();
    ASSERT_EQ(recent.size(), 2);
    EXPECT_EQ(recent[0].path, "/b");
    EXPECT_EQ(recent[1].path, "/a");
    // A write asked on the caller's thread comes after those asked aside.
    store.noteOpened("/c", at(3));
    store.noteOpenedAside("/a", at(4));
    // The next line reads the file without the store, so nothing would make it wait for the queued
    // write of "/a".
    store.flushRecentWrites();
    auto stored = storeDecoder().decode<QList<RecentProject>>(readBytes(store.recentProjectsURL()));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value().size(), 3);
    // Expected order is "/a" at 4, "/c" at 3, "/b" at 2, with the board set earlier still attached
    // to "/a".
    EXPECT_EQ(stored.value()[0].path, "/a");
    EXPECT_EQ(stored.value()[0].lastWorkspaceId, board);
    EXPECT_EQ(stored.value()[1].path, "/c");
}

// Destroying the store must finish the queue first; otherwise the last projects opened before
// quitting would be lost.
TEST_F(WorkspaceStoreTest, ListWritesAsideLandBeforeTheStoreGoes) {
    const QUuid board = QUuid::createUuid();
    {
        WorkspaceStore store(dataRoot());
        for (int i = 0; i < 25; ++i) store.noteOpenedAside(QStringLiteral("/projects/%1").arg(i), at(i));
        // Queued last, for the project added just before it, so a queue cut short at any point
        // would show in the checks below.
        store.setLastWorkspaceIdAside(board, "/projects/24");
    }
    auto stored = storeDecoder().decode<QList<RecentProject>>(readBytes(dataRoot() + "/projects.json"));
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored.value().size(), 20);
    EXPECT_EQ(stored.value()[0].path, "/projects/24");
    EXPECT_EQ(stored.value()[0].lastWorkspaceId, board);
    // The limit of 20 holds for queued writes as well: 25 projects leave 24 down to 5.
    EXPECT_EQ(stored.value()[19].path, "/projects/5");
}

// The refusal to replace an unreadable list also holds on the queued path. The checks come after
// the block, when the store is gone and its queue is done.
TEST_F(WorkspaceStoreTest, AProjectsFileThatCannotBeReadIsNeverReplacedAside) {
    const QString file = dataRoot() + "/projects.json";
    writeBytes(file + "/inside", "keep");
    {
        WorkspaceStore store(dataRoot());
        store.noteOpenedAside("/a", at(1));
        store.setLastWorkspaceIdAside(QUuid::createUuid(), "/a");
    }
    EXPECT_TRUE(QFileInfo(file).isDir());
    EXPECT_EQ(readBytes(file + "/inside"), "keep");
    EXPECT_EQ(entries(dataRoot()), QStringList{"projects.json"});
}

// A process killed in the middle of a save leaves either the previous or the new file, whole.
TEST_F(WorkspaceStoreTest, KilledWhileSavingLeavesTheOldOrTheNewFile) {
    WorkspaceStore store(dataRoot());
    Workspace first = Workspace::create("First", "/big/project");
    // Eighty consoles make the file large enough for a kill to have a chance of landing inside a
    // write.
    for (int i = 0; i < 80; ++i) first.consoles.append(console(i, first.projectPath));
    // Copied with its id, so both boards are saved to the same file; the name tells which one is
    // there.
    Workspace second = first;
    second.name = "Second";
    const QString file = store.directory(first.projectPath) + '/' + formatUuid(first.id) + ".json";

    ASSERT_EQ(store.save(first), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(store.save(first), std::nullopt);
    // The average of three saves on this machine sets the range of the random delays below.
    const auto saveTime =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started) / 3;
    ASSERT_GT(readBytes(file).size(), 40 * 1024);

    std::mt19937 random(20261217);
    // From 0 to one and a half saves plus 1000 microseconds: with saves of 2000 the range ends at
    // 4000. Kills so fall before, during and after a child's first save.
    std::uniform_int_distribution<long> delay(0, saveTime.count() * 3 / 2 + 1000);
    int seenSecond = 0;
    for (int round = 0; round < 100; ++round) {
        // Every tenth child finishes one save of the second board and says so before it is killed, so that
        // both outcomes are certain to be seen; the others die at a random point of their saves.
        const bool settle = round % 10 == 0;
        // Carries one byte from a settled child to the parent, sent after its save has returned.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must not leave this branch: it would go on with the test's loop and later
        // remove the temporary folder the parent still uses. Both paths therefore run until the
        // kill.
        if (child == 0) {
            ::close(ready[0]);
            if (settle) {
                store.save(second);
                (void)!::write(ready[1], "x", 1);
                for (;;) ::pause();
            }
            for (;;) {
                // Alternates the boards, so a finished save changes the content and a mix of the
                // two would not pass unseen.
                store.save(second);
                store.save(first);
            }
        }
        ::close(ready[1]);
        if (settle) {
            char byte = 0;
            // The parent has closed its own writing end, so if the child dies early the read
            // returns 0 and the test fails instead of hanging.
            ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        } else {
            ::usleep(useconds_t(delay(random)));
        }
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is really gone, so that no save is still running while the file is
        // read and the next round starts.
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        // A cut-off file would fail to decode here, and a missing one would too.
        auto read = storeDecoder().decode<Workspace>(readBytes(file));
        ASSERT_TRUE(read.ok()) << "round " << round << ": " << read.error().message().toStdString();
        ASSERT_TRUE(read->name == "First" || read->name == "Second") << read->name.toStdString();
        ASSERT_EQ(read->consoles.size(), first.consoles.size());
        if (read->name == "Second") ++seenSecond;
    }
    EXPECT_GT(seenSecond, 0);  // the children did get to replace the file
    // Whatever a killed save leaves in the folder must not be taken for a board or for a damaged
    // file.
    const WorkspaceStore::LoadResult loaded = store.load(first.projectPath);
    EXPECT_EQ(loaded.workspaces.size(), 1);
    EXPECT_TRUE(loaded.quarantined.isEmpty());
}
