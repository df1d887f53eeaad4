/*
 * Puts the stores that keep files in the data folder through the same troubles: a write that the
 * system cuts off, leftovers of a killed save, a FIFO in place of the file, loose permissions. The
 * stores() table drives the disk-failure and permission tests, so a store added there is covered
 * by both. The disk-failure test needs two processes: the parent saves good files, runs this
 * program again under a file-size limit with just the child test, then compares the files with
 * what it saved. Two tests at the end call the DataFiles functions directly, without a store.
 */
#include "CobaltineKit/Base/DataFiles.h"

#include "CobaltineKit/Accounts/ClaudeAccountStore.h"
#include "CobaltineKit/Accounts/MemorySecretStore.h"
#include "CobaltineKit/Accounts/UsageBookFile.h"
#include "CobaltineKit/Agents/ClaudeHookSettings.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Store/PresetStore.h"
#include "CobaltineKit/Store/WorkspaceStore.h"

#include "support/FakeClaudeToken.h"
#include "support/Files.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

const QString kProject = QStringLiteral("/projects/limit");
// The identities are fixed so that each save, also one made in the child process, meets the same
// workspace file and the same preset record instead of adding another.
const QUuid kWorkspaceId = QUuid::fromString(QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}"));
const QUuid kPresetId = QUuid::fromString(QStringLiteral("{3F2504E0-4F89-11D3-9A0C-0305E82C3302}"));

// Text long enough that a document holding it passes the 1 KiB limit, and short enough to stay in Qt's buffer.
QString longText(QChar fill) { return QString(3000, fill); }

// Each call opens the accounts under root with a newly made secret store, so what one call leaves
// for the next is what it wrote to disk.
std::unique_ptr<ClaudeAccountStore> accounts(const QString& root) {
    return std::make_unique<ClaudeAccountStore>(root, std::make_shared<MemorySecretStore>(),
                                                [] { return QDateTime::currentDateTimeUtc(); });
}

// One store that writes a file of the data folder (or the preferences file): `write` saves a document of
// the given text through the store and gives the failure the store reported: its text, or an empty text for
// a store that reports a failure without one; none when it reported none (stores that report nothing).
struct Store {
    const char* name;
    QString file;  // relative to the root
    std::function<std::optional<QString>(const QString& root, const QString& text)> write;
};

// Serves the stores whose errors have localizedDescription(); the other rows turn their own kind
// of failure into the same optional text.
template <typename Error>
std::optional<QString> described(const std::optional<Error>& error) {
    if (!error) return std::nullopt;
    return error->localizedDescription();
}

// Each write opens its store anew on the given root, so a later write works from the files and not
// from what an earlier one held in memory. The text ends up inside the saved document, which lets
// the caller set its size through the text's length.
QList<Store> stores() {
    return {
        {"workspace",
         "workspaces/" + WorkspaceStore(QString()).directory(kProject).section('/', -1) + "/" +
             kWorkspaceId.toString(QUuid::WithoutBraces).toUpper() + ".json",
         [](const QString& root, const QString& text) {
             Workspace workspace = Workspace::create(text, kProject);
             workspace.id = kWorkspaceId;
             return described(WorkspaceStore(root).save(workspace));
         }},
        {"recent projects", "projects.json",
         [](const QString& root, const QString& text) {
             // This file holds project paths, so the text goes into the path. No failure can be
             // learned from the call, so the row always gives none, and the child test leaves it
             // out of its check.
             WorkspaceStore(root).noteOpened(kProject + "/" + text, QDateTime::currentDateTimeUtc());
             return std::optional<QString>();
         }},
        {"presets", "presets.json",
         [](const QString& root, const QString& text) {
             PresetRecord preset;
             preset.id = kPresetId;
             preset.name = text;
             return described(PresetStore(root).save(preset));
         }},
        {"preferences", "preferences.json",
         [](const QString& root, const QString& text) {
             const auto defaults = UserDefaults::open(root + "/preferences.json");
             defaults->set(QStringLiteral("terminal.fontName"), text);
             // A failed synchronize() gives no cause, so it becomes an empty text: still a failure
             // to the caller, but one whose wording is not checked.
             return defaults->synchronize() ? std::nullopt : std::optional<QString>(QString());
         }},
        {"generated hook settings", "tq-claude-settings.json",
         [](const QString& root, const QString& text) {
             return ClaudeHookSettings::write(root + "/tq-claude-settings.json", "/opt/" + text + "/tq-hook",
                                              std::nullopt);
         }},
        {"usage book", UsageBookFile::fileName,
         [](const QString& root, const QString& text) {
             UsageBook book;
             const QDateTime now = QDateTime::currentDateTimeUtc();
             book.record(UsageSnapshot(UsageWindow(42, now.addSecs(7200)), std::nullopt,
                                       {ScopedUsageWindow(text, UsageWindow(61, now.addDays(2)))}),
                         std::nullopt, now);
             return described(UsageBookFile::save(book, root));
         }},
        {"Claude accounts", ClaudeAccountStore::fileName,
         [](const QString& root, const QString& text) {
             auto store = accounts(root);
             // The first write to a root adds an account, and later ones find it in the file and
             // rename it. The document is thus rewritten with one account and does not grow, and
             // the child process, which comes after the parent's write, takes the rename path.
             if (store->accounts().isEmpty()) {
                 const auto added = store->add(text, testsupport::fakeClaudeToken('w'));
                 return added.ok() ? std::nullopt : std::optional<QString>(added.error().description());
             }
             const auto error = store->rename(store->accounts().first().id, text);
             return error ? std::optional<QString>(error->description()) : std::nullopt;
         }},
    };
}

// Hidden files are included, but folders are not, so a check on a folder needs QFileInfo instead.
QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

}  // namespace

// Runs only as a child of the test below, under a 1 KiB file-size limit: every save of a larger document fails.
TEST(DataFilesChild, SavesUnderAFileSizeLimitFail) {
    // Only the parent sets this variable, so an ordinary run of the whole program skips this test
    // and does not save without the limit.
    const QString root = qEnvironmentVariable("MIRVEL_FILE_LIMIT_ROOT");
    if (root.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    for (const Store& store : stores()) {
        // The parent filled these files with "o". Writing "n" in the same length makes a save that
        // got through visible to its byte comparison.
        const std::optional<QString> reported = store.write(root, longText(QLatin1Char('n')));
        if (QString::fromLatin1(store.name) == QLatin1String("recent projects")) continue;
        EXPECT_TRUE(reported) << store.name << " reported success";
        // The cause is named, as for a full disk.
        if (reported && !reported->isEmpty()) {
            // "File too large" is the system's text for EFBIG, the error of a write past the size
            // limit.
            EXPECT_TRUE(reported->contains("File too large")) << store.name << ": " << reported->toStdString();
        }
    }
}

TEST(DataFiles, ASaveThatCannotReachTheDiskFailsAndLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    QMap<QString, QByteArray> old;
    // The good files are saved here, before the limit exists, and their bytes are kept to compare
    // with afterwards.
    for (const Store& store : stores()) {
        ASSERT_FALSE(store.write(root, longText(QLatin1Char('o')))) << store.name;
        old.insert(store.name, testsupport::readBytes(root + "/" + store.file));
        // A document that fitted into 1024 bytes would be saved despite the limit and the child
        // would prove nothing. The child's text has the same length, so this size check speaks for
        // its documents too.
        ASSERT_GT(old[store.name].size(), 1024) << store.name;
    }

    QProcess child;
    // Both output channels are joined so that the child's failed expectations show up in the
    // message of the exit code check below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // This runs in the new process after the fork and before the program is loaded. The limit and
    // the ignored signal both survive that step, while the parent stays without a limit and can go
    // on writing.
    child.setChildProcessModifier([] {
        const rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG instead of killing
    });
    testsupport::startThisProgram(child, "DataFilesChild.*", {{"MIRVEL_FILE_LIMIT_ROOT", root}});
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();

    for (const Store& store : stores()) {
        const QString path = root + "/" + store.file;
        // The recent projects are compared here as well, so a damaged file shows even though that
        // store reports nothing.
        EXPECT_EQ(testsupport::readBytes(path), old[store.name]) << store.name;
        // Nothing half-written stays beside it.
        for (const QString& name : filesIn(QFileInfo(path).absolutePath()))
            EXPECT_FALSE(name.startsWith(QFileInfo(path).fileName() + '.')) << store.name << ": " << qPrintable(name);
    }
}

// A temporary is known by its name: the file's own name, a dot and exactly six letters or digits.
// The store may delete nothing else, as the folder can hold backups and files that belong to
// others.
TEST(DataFiles, LeftoverTemporariesOfAKilledSaveAreRemovedWhenTheStoreOpens) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    struct Case {
        const char* name;
        QString file;
        std::function<void()> open;
    };
    // Making the PresetStore is enough for the cleanup, without a save; the preferences are opened
    // and synchronized.
    const Case cases[] = {
        {"presets", "presets.json", [&] { PresetStore store(root); }},
        {"preferences", "preferences.json", [&] { UserDefaults::open(root + "/preferences.json")->synchronize(); }},
    };
    for (const Case& c : cases) {
        // Two names fit the pattern. Those kept each miss it by one detail: five characters,
        // seven, a hyphen among the six, a backup's longer ending, another file's name, or an x
        // before the dot.
        const QStringList leftovers{c.file + ".aB3xZ9", c.file + ".000000"};
        const QStringList kept{c.file + ".aB3xZ",   c.file + ".aB3xZ9x",
                               c.file + ".aB3-Z9",  c.file + ".bak-20240101-000000",
                               "other.json.aB3xZ9", c.file + "x.aB3xZ9"};
        for (const QString& name : leftovers + kept) testsupport::writeBytes(root + "/" + name, "half");
        // The folder's name fits the pattern too, since "dir000" has six letters and digits, but
        // only files may be removed.
        ASSERT_EQ(::mkdir(QFile::encodeName(root + "/" + c.file + ".dir000").constData(), 0700), 0);
        c.open();
        const QStringList present = filesIn(root);
        for (const QString& name : leftovers)
            EXPECT_FALSE(present.contains(name)) << c.name << ": " << qPrintable(name);
        for (const QString& name : kept) EXPECT_TRUE(present.contains(name)) << c.name << ": " << qPrintable(name);
        EXPECT_TRUE(QFileInfo(root + "/" + c.file + ".dir000").isDir()) << c.name;
    }
}

TEST(DataFiles, PreferencesInPlaceOfAFifoAreNeitherReadNorReplaced) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("preferences.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening would block for ever on a FIFO that nobody writes.
    const auto defaults = UserDefaults::open(path);
    // Without a usable file the preferences still work in memory: a value that was set can be read
    // back, and only saving reports failure.
    EXPECT_FALSE(defaults->isPersistent());
    defaults->set(QStringLiteral("board.shadows"), true);
    EXPECT_EQ(defaults->get<bool>(QStringLiteral("board.shadows")), true);
    EXPECT_FALSE(defaults->synchronize());
    struct stat info {};
    // lstat looks at the entry itself, so a link to a FIFO put in its place would not pass for the
    // original.
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(DataFiles, EveryStoreClearsTheLeftoversOfItsFileWhenItFirstTouchesIt) {
    struct Case {
        const char* name;
        QString file;  // relative to the root
        std::function<void(const QString& root)> touch;
    };
    // This relies on the workspace being the first row of stores().
    const QString board = stores().first().file;
    const Case cases[] = {
        {"workspace", board,
         [](const QString& root) {
             Workspace workspace = Workspace::create(QStringLiteral("W"), kProject);
             workspace.id = kWorkspaceId;
             // An ASSERT returns from the function it stands in, here only the lambda, and needs
             // that function to return nothing. The failure is still recorded, and the checks
             // after the call go on.
             ASSERT_FALSE(WorkspaceStore(root).save(workspace).has_value());
         }},
        {"recent projects", "projects.json",
         [](const QString& root) { WorkspaceStore(root).noteOpened(kProject, QDateTime::currentDateTimeUtc()); }},
        {"Claude accounts", ClaudeAccountStore::fileName, [](const QString& root) { accounts(root); }},
        {"usage book", UsageBookFile::fileName,
         [](const QString& root) { UsageBookFile::load(root, QDateTime::currentDateTimeUtc()); }},
        {"generated hook settings", "tq-claude-settings.json",
         [](const QString& root) {
             ASSERT_FALSE(ClaudeHookSettings::write(root + "/tq-claude-settings.json", "/opt/tq-hook", std::nullopt));
         }},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(c.file);
        const QString folder = QFileInfo(path).absolutePath();
        const QString name = QFileInfo(path).fileName();
        // The ending alone is not enough for removal: notes.txt.aB3xZ9 has six fitting characters
        // but stays, because notes.txt is not a file of the store.
        QStringList leftovers{name + ".aB3xZ9", name + ".000000"};
        const QStringList kept{name + ".aB3xZ", name + ".bak-20240101-000000", name + "x.aB3xZ9", "notes.txt.aB3xZ9"};
        // A board whose first save was killed left only its temporary.
        if (c.file == board) leftovers << "3F2504E0-4F89-11D3-9A0C-0305E82C33FF.json.Qw3rTy";
        for (const QString& file : leftovers + kept) testsupport::writeBytes(folder + "/" + file, "half");
        c.touch(dir.path());
        const QStringList present = filesIn(folder);
        for (const QString& file : leftovers)
            EXPECT_FALSE(present.contains(file)) << c.name << ": " << qPrintable(file);
        for (const QString& file : kept) EXPECT_TRUE(present.contains(file)) << c.name << ": " << qPrintable(file);
    }
}

TEST(DataFiles, EveryStoreWritesItsFileForItsOwnerOnlyWhateverTheUmask) {
    // With this umask a file made with default rights would be 0644 and a folder 0755, so the 0600
    // and 0700 expected below must come from the store itself.
    const mode_t umaskBefore = ::umask(022);
    for (const Store& store : stores()) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The root does not exist yet, so the store has to make it, and its rights can be checked
        // along with those of the folders below.
        const QString root = dir.filePath("data");
        const QString path = root + "/" + store.file;
        // Made, then rewritten over a file that every user could read.
        ASSERT_FALSE(store.write(root, "first")) << store.name;
        // A save that took over the rights of the file it replaces would keep 0644 and fail the
        // check after the second write.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0) << store.name;
        ASSERT_FALSE(store.write(root, "second")) << store.name;
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << store.name;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << store.name;
        // Climbs from the file's folder up to the root and stops at the temporary folder above,
        // whose path no longer starts with the root's. For a workspace this also covers the
        // folders in between.
        for (QString folder = QFileInfo(path).absolutePath(); folder.startsWith(root);
             folder = QFileInfo(folder).absolutePath()) {
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << store.name;
            EXPECT_EQ(info.st_mode & 07777, 0700u) << store.name << ": " << qPrintable(folder);
        }
    }
    ::umask(umaskBefore);
}

TEST(DataFiles, AWriteThroughALinkReplacesTheFileItNames) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("dotfiles/preferences.json");
    const QString link = dir.filePath("preferences.json");
    testsupport::writeBytes(target, "old");
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    // A rename onto the link's own path would put a plain file where the link was and leave the
    // target old. The write has to go to the file behind the link, so both checks are needed.
    ASSERT_FALSE(DataFiles::writeAtomically(link, "new"));
    EXPECT_EQ(testsupport::readBytes(target), "new");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
}

// A caller that already has the bytes can pass them in. If the file holds the same, the result
// shares their buffer instead of keeping a second copy; otherwise it is the file's content,
// complete from the first byte.
TEST(DataFiles, AFileThatHoldsTheBytesGivenIsReadAsThoseBytesAndAnyOtherWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("notes.txt");
    QByteArray same(200 * 1024, 'a');
    // A digit at every 97th place, such as 7 at 97 and 4 at 194, makes the content uneven, so a
    // piece put in the wrong position would be noticed.
    for (qsizetype i = 0; i < same.size(); i += 97) same[i] = char('0' + i % 10);
    struct Case {
        const char* name;
        QByteArray file;
        bool shared;  // the bytes given back are `same` itself
    };
    // QByteArray copies on write, so changing a byte here leaves `same` as it was.
    QByteArray lastByte = same;
    lastByte[lastByte.size() - 1] = 'z';
    QByteArray pastFirstRead = same;
    pastFirstRead[100 * 1024] = 'z';
    const Case cases[] = {
        {"the same bytes", same, true},
        {"the last byte differs", lastByte, false},
        {"a byte past the first read differs", pastFirstRead, false},
        {"shorter", same.left(1000), false},
        {"longer", same + "more", false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        testsupport::writeBytes(path, c.file);
        const DataFiles::ReadResult read = DataFiles::readRegularFile(path, &same);
        EXPECT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(read.bytes, c.file) << c.name;
        // Equal content is not enough here: this asks whether both use one buffer, which tells a
        // reused array from an equal copy.
        EXPECT_EQ(read.bytes.isSharedWith(same), c.shared) << c.name;
        EXPECT_EQ(DataFiles::readRegularFile(path).bytes, c.file) << c.name;
    }
}
