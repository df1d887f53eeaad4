/*
 * Exercises the store that keeps the onboarding state in onboarding.json under a data folder.
 * load() returns a state with an outcome: a file that parses is read, one that does not gives
 * allDone and is left alone, and a missing one means either a new user or an existing one, told
 * apart by projects.json and the workspaces folder. Of the two, only the existing user gets a file
 * written by the load. save() returns nullopt or a StoreError. Most tests prepare files in a
 * temporary folder, load, and compare both the state and what is left on disk.
 */
#include "CobaltineKit/Onboarding/OnboardingStore.h"

#include "support/CriticalLog.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <random>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace cobaltine;

namespace {

using Outcome = OnboardingStore::LoadOutcome;

// Makes failure messages readable, since an enum class prints as a bare number at best. The switch
// has no default, so compilers that warn about unhandled enumerators will point here when an
// outcome is added; the last return covers a value outside the enum.
const char* outcomeName(Outcome outcome) {
    switch (outcome) {
    case Outcome::read: return "read";
    case Outcome::newUser: return "newUser";
    case Outcome::migratedExistingUser: return "migratedExistingUser";
    case Outcome::unreadable: return "unreadable";
    }
    return "?";
}

// Has every key the store knows, in a form that loads as read. Three tests share it: one for the
// values, one for the cleanup, and one that cuts and mangles it.
const QByteArray kReadableState =
    R"({"v": 1, "welcomeDone": true, "doneAt": "2026-01-31T09:15:00Z", "tipsEnabled": false, "tipsShown": ["resume"]})";

}  // namespace

TEST(OnboardingStore, LoadTellsANewUserFromAnExistingOneAndWritesOnlyForTheExistingOne) {
    struct Case {
        const char* name;
        std::function<void(const QString& root)> prepare;
        Outcome outcome;
        bool fileAfterLoad;
    };
    // What counts as a trace of earlier use: projects.json, even as a folder, or a workspaces
    // folder with at least one entry, hidden ones included. An empty workspaces folder, or a file
    // by that name, still means a new user.
    const QList<Case> cases = {
        {"a data folder that does not exist yet", [](const QString&) {}, Outcome::newUser, false},
        {"an empty workspaces folder", [](const QString& root) { testsupport::makeFolders(root, {"workspaces"}); },
         Outcome::newUser, false},
        {"only projects.json",
         [](const QString& root) { testsupport::writeBytes(root + "/projects.json", "[]"); },
         Outcome::migratedExistingUser, true},
        {"a projects.json that is a folder", [](const QString& root) { testsupport::makeFolders(root, {"projects.json"}); },
         Outcome::migratedExistingUser, true},
        {"a workspaces folder whose only entry is hidden",
         [](const QString& root) { testsupport::writeBytes(root + "/workspaces/.hidden", ""); },
         Outcome::migratedExistingUser, true},
        {"a workspaces folder holding a project's folder",
         [](const QString& root) { testsupport::makeFolders(root, {"workspaces/0123456789abcdef"}); },
         Outcome::migratedExistingUser, true},
        {"a workspaces entry that is a file, not a folder",
         [](const QString& root) { testsupport::writeBytes(root + "/workspaces", "x"); }, Outcome::newUser, false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // A subfolder that QTemporaryDir has not made, so the first case can load from a root that
        // does not exist.
        const QString root = dir.path() + "/data";
        c.prepare(root);
        const OnboardingStore store(root);
        const OnboardingStore::Loaded loaded = store.load();
        EXPECT_EQ(loaded.outcome, c.outcome) << c.name << ": " << outcomeName(loaded.outcome);
        // For a new user nothing may be written, or the next load would report read instead of
        // newUser.
        EXPECT_EQ(QFileInfo::exists(store.filePath()), c.fileAfterLoad) << c.name;
        if (c.outcome == Outcome::newUser) {
            EXPECT_EQ(loaded.state, OnboardingState::fresh()) << c.name;
        }
        if (c.outcome == Outcome::migratedExistingUser) {
            EXPECT_EQ(loaded.state, OnboardingState::allDone()) << c.name;
            // The next start reads what the migration wrote.
            const OnboardingStore::Loaded again = store.load();
            EXPECT_EQ(again.outcome, Outcome::read) << c.name;
            EXPECT_EQ(again.state, OnboardingState::allDone()) << c.name;
        }
    }
}

TEST(OnboardingStore, AnUnreadableFileIsAllDoneAndLeftAsItIs) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> prepare;
    };
    const auto file = [](QByteArray bytes) {
        return [bytes](const QString& path) { testsupport::writeBytes(path, bytes); };
    };
    // A malformed entry has to fail the load as a whole: no default is filled in for a missing key
    // and no value is converted, so 1.5 is no version and "true" is no bool. The last entries are
    // not regular files, and they too must count as present but unreadable.
    const QList<Case> cases = {
        {"an empty file", file("")},
        {"not JSON", file("{\"v\": 1,")},
        {"an array", file("[]")},
        {"missing tipsShown", file(R"({"v": 1, "welcomeDone": false, "tipsEnabled": true})")},
        {"missing v", file(R"({"welcomeDone": false, "tipsEnabled": true, "tipsShown": []})")},
        {"a fractional v", file(R"({"v": 1.5, "welcomeDone": false, "tipsEnabled": true, "tipsShown": []})")},
        {"welcomeDone as a string", file(R"({"v": 1, "welcomeDone": "true", "tipsEnabled": true, "tipsShown": []})")},
        {"a tip that is not a string", file(R"({"v": 1, "welcomeDone": true, "tipsEnabled": true, "tipsShown": [1]})")},
        {"a doneAt that is no date",
         file(R"({"v": 1, "welcomeDone": true, "doneAt": "yesterday", "tipsEnabled": true, "tipsShown": []})")},
        {"a doneAt with a fraction of a second",
         file(R"({"v": 1, "welcomeDone": true, "doneAt": "2026-01-31T09:15:00.5Z", "tipsEnabled": true, "tipsShown": []})")},
        {"not UTF-8", file("{\"v\": 1, \"welcomeDone\": \xff}")},
        {"a folder", [](const QString& path) { QDir().mkpath(path); }},
        {"a FIFO", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }},
        {"a link to nothing",
         [](const QString& path) { ASSERT_TRUE(QFile::link(path + ".gone", path)); }},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        // A user who had boards: an unreadable file must not pass for a missing one and be migrated.
        testsupport::writeBytes(dir.path() + "/projects.json", "[]");
        const OnboardingStore store(dir.path());
        c.prepare(store.filePath());
        const QFileInfo before(store.filePath());
        // A FIFO is never opened here: it would block.
        const auto contents = [&store] {
            return QFileInfo(store.filePath()).isFile() ? testsupport::readBytes(store.filePath()) : QByteArray();
        };
        const QByteArray bytesBefore = contents();
        const OnboardingStore::Loaded loaded = store.load();
        EXPECT_EQ(loaded.outcome, Outcome::unreadable) << c.name << ": " << outcomeName(loaded.outcome);
        EXPECT_EQ(loaded.state, OnboardingState::allDone()) << c.name;
        const QFileInfo after(store.filePath());
        EXPECT_EQ(after.isSymLink(), before.isSymLink()) << c.name;
        EXPECT_EQ(after.isDir(), before.isDir()) << c.name;
        EXPECT_EQ(contents(), bytesBefore) << c.name;
        // The two are projects.json and the entry under test. System is needed in the filter for
        // the FIFO and the dangling link, which QDir otherwise leaves out; the link's target does
        // not exist and adds nothing.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
                  2)
            << c.name << ": nothing set aside or added";
    }
}

TEST(OnboardingStore, ReadsWhatTheFileSaysAndKeepsItsVersion) {
    struct Case {
        const char* name;
        QByteArray bytes;
        OnboardingState expected;
    };
    OnboardingState full;
    full.welcomeDone = true;
    full.doneAt = QDateTime(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC);
    full.tipsEnabled = false;
    full.tipsShown = {"resume"};
    OnboardingState seven = OnboardingState::fresh();
    seven.v = 7;
    OnboardingState others = OnboardingState::fresh();
    // A tip name that is not known is kept, while an unknown top-level key is ignored.
    others.tipsShown = {"fit-all", "from-a-newer-version"};
    OnboardingState offset = full;
    // 09:15 at +02:00 is 07:15 in UTC, the form the loaded time is compared in.
    offset.doneAt = QDateTime(QDate(2026, 1, 31), QTime(7, 15), Qt::UTC);
    const QList<Case> cases = {
        {"every key", kReadableState, full},
        {"no doneAt", R"({"v": 1, "welcomeDone": false, "tipsEnabled": true, "tipsShown": []})",
         OnboardingState::fresh()},
        {"a null doneAt", R"({"v": 1, "welcomeDone": false, "doneAt": null, "tipsEnabled": true, "tipsShown": []})",
         OnboardingState::fresh()},
        {"version 7", R"({"v": 7, "welcomeDone": false, "tipsEnabled": true, "tipsShown": []})", seven},
        {"an extra key", R"({"v": 1, "welcomeDone": false, "tipsEnabled": true, "tipsShown": [], "later": {"a": 1}})",
         OnboardingState::fresh()},
        {"tips this version does not know",
         R"({"v": 1, "welcomeDone": false, "tipsEnabled": true, "tipsShown": ["fit-all", "from-a-newer-version"]})",
         others},
        {"a date with a zone offset",
         R"({"v": 1, "welcomeDone": true, "doneAt": "2026-01-31T09:15:00+02:00", "tipsEnabled": false, "tipsShown": ["resume"]})",
         offset},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const OnboardingStore store(dir.path());
        testsupport::writeBytes(store.filePath(), c.bytes);
        const OnboardingStore::Loaded loaded = store.load();
        EXPECT_EQ(loaded.outcome, Outcome::read) << c.name << ": " << outcomeName(loaded.outcome);
        EXPECT_EQ(loaded.state, c.expected) << c.name;
    }
}

TEST(OnboardingStore, SavesSortedPrettyJsonThatReadsBack) {
    QTemporaryDir dir;
    const OnboardingStore store(dir.path() + "/not/yet/made");
    testsupport::writeBytes(store.root() + "/onboarding.json",
                            R"({"v": 7, "welcomeDone": false, "tipsEnabled": true, "tipsShown": [], "later": 1})");
    // The state is taken from a load, not built here, because v has to come from the file for the
    // check on 7 to mean anything.
    OnboardingState state = store.load().state;
    state.welcomeDone = true;
    // The 900 ms are cut off, not rounded up: the file says 09:15:00.
    state.doneAt = QDateTime(QDate(2026, 1, 31), QTime(9, 15, 0, 900), Qt::UTC);
    state.tipsShown = {"focus-esc", "fit-all"};
    ASSERT_FALSE(store.save(state).has_value());

    const QByteArray written = testsupport::readBytes(store.filePath());
    const QList<QByteArray> keys = {"\"doneAt\"", "\"tipsEnabled\"", "\"tipsShown\"", "\"v\"", "\"welcomeDone\""};
    // Starting at -1 makes a missing key fail too: indexOf gives -1, which is never greater than
    // the position held here.
    qsizetype at = -1;
    for (const QByteArray& key : keys) {
        const qsizetype next = written.indexOf(key);
        EXPECT_GT(next, at) << key.constData() << " in order in " << written.constData();
        at = next;
    }
    EXPECT_TRUE(written.contains("\"doneAt\": \"2026-01-31T09:15:00Z\"")) << written.constData();
    EXPECT_TRUE(written.contains("\"v\": 7")) << "the version read is written back";
    EXPECT_FALSE(written.contains("later")) << "keys not known are dropped";
    EXPECT_TRUE(written.contains('\n')) << "pretty-printed";

    const OnboardingStore::Loaded loaded = store.load();
    EXPECT_EQ(loaded.outcome, Outcome::read);
    state.doneAt = QDateTime(QDate(2026, 1, 31), QTime(9, 15), Qt::UTC);  // whole seconds
    EXPECT_EQ(loaded.state, state);

    // The owner's, group's and others' rights (the "user" ones depend on who runs the test).
    const int rightsOfAll = 0x7077;
    // Owner read and write only, that is 0600: group and others must have no bits set under the
    // mask.
    EXPECT_EQ(QFileInfo(store.filePath()).permissions() & rightsOfAll, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A folder the save makes is private too.
    const OnboardingStore unmade(dir.path() + "/unmade/data");
    ASSERT_FALSE(unmade.save(state).has_value());
    // Both levels are checked, since save had to make the parent as well as the root, each as
    // 0700.
    for (const QString& folder : {unmade.root(), dir.path() + "/unmade"})
        EXPECT_EQ(QFileInfo(folder).permissions() & rightsOfAll,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
            << qPrintable(folder);

    // No doneAt: the key is left out.
    ASSERT_FALSE(store.save(OnboardingState::fresh()).has_value());
    EXPECT_FALSE(testsupport::readBytes(store.filePath()).contains("doneAt"));
}

TEST(OnboardingStore, LoadRemovesWhatAKilledSaveLeftBehind) {
    QTemporaryDir dir;
    const OnboardingStore store(dir.path());
    testsupport::writeBytes(store.filePath(), kReadableState);
    // Shaped like a temporary file of a save: the store's file name, a dot and six letters or
    // digits. The .bak-1 file also starts with that name and must survive, so the cleanup has to
    // match more than the prefix.
    testsupport::writeBytes(store.filePath() + ".aB3xZ9", "half");
    testsupport::writeBytes(store.filePath() + ".bak-1", "kept");
    EXPECT_EQ(store.load().outcome, Outcome::read);
    EXPECT_FALSE(QFileInfo::exists(store.filePath() + ".aB3xZ9"));
    EXPECT_TRUE(QFileInfo::exists(store.filePath() + ".bak-1"));
    EXPECT_EQ(testsupport::readBytes(store.filePath()), kReadableState);
}

TEST(OnboardingStore, AFailedSaveSaysWhyAndLeavesTheOldFileWhole) {
    QTemporaryDir dir;
    testsupport::writeBytes(dir.path() + "/plain-file", "x");
    // A plain file stands where a parent folder is needed, so creating the root fails before the
    // state is written. This also holds when the tests run as root, which a folder without write
    // permission would not ensure.
    const OnboardingStore underAFile(dir.path() + "/plain-file/data");
    const std::optional<StoreError> folder = underAFile.save(OnboardingState::fresh());
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->kind(), StoreError::Kind::createFolder);

    // The file's name is taken by a folder with something in it: the rename cannot replace it.
    const OnboardingStore blocked(dir.path() + "/blocked");
    // Writing to a path below filePath() makes onboarding.json itself a folder that is not empty.
    testsupport::writeBytes(blocked.filePath() + "/inside", "kept");
    const std::optional<StoreError> write = blocked.save(OnboardingState::fresh());
    ASSERT_TRUE(write.has_value());
    EXPECT_EQ(write->kind(), StoreError::Kind::write);
    EXPECT_EQ(testsupport::readBytes(blocked.filePath() + "/inside"), "kept");
    // By the time the rename fails, the temporary file exists, so save has to remove it on this
    // path too.
    EXPECT_EQ(QDir(blocked.root()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"onboarding.json"})
        << "no temporary file left behind";
}

TEST(OnboardingStore, LogsAnUnreadableFileAndAFailedSaveInStorage) {
    testsupport::CriticalLog log("mirvel.storage");
    // These outcomes are part of normal starts and log nothing, so the two entries counted below
    // come from the two calls after this check.
    for (Outcome quiet : {Outcome::read, Outcome::newUser, Outcome::migratedExistingUser})
        OnboardingStore::logLoadOutcome(quiet);
    EXPECT_TRUE(log.entries().isEmpty()) << log.entries().join(" | ").toStdString();
    OnboardingStore::logLoadOutcome(Outcome::unreadable);
    OnboardingStore::logSaveFailure(
        StoreError(StoreError::Kind::write, "/data/onboarding.json", "No space left on device", ENOSPC));
    ASSERT_EQ(log.entries().size(), 2);
    EXPECT_EQ(log.entries()[0], "onboarding.json can't be read; the wizard stays off and every tip counts as shown");
    EXPECT_TRUE(log.entries()[1].startsWith("Couldn't save onboarding.json: ")) << log.entries()[1].toStdString();
    EXPECT_TRUE(log.entries()[1].contains("No space left on device")) << log.entries()[1].toStdString();
}

TEST(OnboardingStore, TheTwoPredefinedStates) {
    const OnboardingState fresh = OnboardingState::fresh();
    EXPECT_EQ(fresh.v, 1);
    EXPECT_FALSE(fresh.welcomeDone);
    EXPECT_FALSE(fresh.doneAt.has_value());
    EXPECT_TRUE(fresh.tipsEnabled);
    EXPECT_TRUE(fresh.tipsShown.isEmpty());
    const OnboardingState done = OnboardingState::allDone();
    EXPECT_EQ(done.v, 1);
    EXPECT_TRUE(done.welcomeDone);
    EXPECT_FALSE(done.doneAt.has_value());
    EXPECT_TRUE(done.tipsEnabled);
    // allDone leaves tipsEnabled true and instead lists the tips as already shown; the order of
    // the names is part of the comparison.
    EXPECT_EQ(done.tipsShown, (QStringList{"focus-esc", "needs-you", "fit-all", "resume"}));
    OnboardingState other = fresh;
    other.tipsEnabled = false;
    EXPECT_NE(other, fresh);
}

// The file is outside input: any cut or mangled form reads as a state or as unreadable, is never changed by the
// load, and what reads saves and reads back the same.
TEST(OnboardingStore, CutAndMangledFilesReadOrAreLeftAlone) {
    QTemporaryDir dir;
    const OnboardingStore store(dir.path());
    // Writes the bytes, loads them, and checks the result whichever way it falls. The ASSERT and
    // the returns leave only this lambda, so one bad input does not stop the remaining rounds.
    const auto expectSound = [&store](const QByteArray& bytes, const std::string& round) {
        testsupport::writeBytes(store.filePath(), bytes);
        const OnboardingStore::Loaded loaded = store.load();
        // The file exists, so newUser or migratedExistingUser here would mean it was taken for
        // missing.
        ASSERT_TRUE(loaded.outcome == Outcome::read || loaded.outcome == Outcome::unreadable) << round;
        EXPECT_EQ(testsupport::readBytes(store.filePath()), bytes) << round;
        if (loaded.outcome == Outcome::unreadable) {
            EXPECT_EQ(loaded.state, OnboardingState::allDone()) << round;
            return;
        }
        // A successful save replaces the mangled bytes, which is why they are compared before this
        // point.
        if (const std::optional<StoreError> error = store.save(loaded.state)) {
            // Only a number Qt read as infinite cannot be written back.
            EXPECT_EQ(error->kind(), StoreError::Kind::encode) << round;
            return;
        }
        EXPECT_EQ(store.load().state, loaded.state) << round;
    };
    const QByteArray good = kReadableState;
    for (qsizetype cut = 0; cut < good.size(); ++cut) expectSound(good.left(cut), "cut at " + std::to_string(cut));
    // mt19937 with a fixed seed gives the same numbers on each run, so a round named in a failure
    // can be reproduced.
    std::mt19937 random(2052);
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes = good;
        // One to four changes, as the remainder is 0 to 3. Positions can repeat and a byte can be
        // replaced by itself, so a round may change fewer or none.
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) bytes[qsizetype(random() % bytes.size())] = char(random() % 256);
        expectSound(bytes, "round " + std::to_string(round));
    }
}
