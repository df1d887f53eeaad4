/*
 * Checks a store that keeps user presets as a JSON array in presets.json inside one folder. Each
 * fixture test gets its own temporary folder, puts the file into some state, then calls save,
 * remove, all or readFile and compares both the returned values and the bytes on disk. Three
 * states of the file are kept apart: absent, which is normal; damaged, which is moved aside on the
 * next write; and unreadable, which makes save and remove fail and leaves the entry untouched.
 * Helpers parse the file without going through the store, so what is listed and what is stored are
 * checked separately.
 */
#include "CobaltineKit/Store/PresetStore.h"

#include "support/Files.h"
#include "support/RecordJson.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace cobaltine;
using cobaltine::testing::jsonValue;
using cobaltine::testing::parseJson;
using testsupport::writeBytes;

namespace {

QStringList names(const QList<PresetRecord>& presets) {
    QStringList result;
    for (const PresetRecord& preset : presets) result.append(preset.name);
    return result;
}

// Each call draws a new random id, so two presets made with the same name stay separate entries;
// to replace one, a test must save the same record again.
PresetRecord userPreset(const QString& name, QList<PresetTeam> teams = {}) {
    PresetRecord preset;
    preset.id = QUuid::createUuid();
    preset.name = name;
    preset.teams = std::move(teams);
    return preset;
}

// EXPECT is used because ASSERT needs a function returning void. If the open fails, the test is
// marked failed but runs on with empty bytes.
QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// The elements of the file, as raw JSON.
QList<JSONValue> fileElements(const QString& path) {
    const QJsonValue parsed = parseJson(readAll(path));
    EXPECT_TRUE(parsed.isArray());
    QList<JSONValue> elements;
    for (const QJsonValue& element : parsed.toArray()) elements.append(JSONValue::fromJson(element).value());
    return elements;
}

// Gives the order on disk. Unlike store.all(), it has no built-in preset in front and does not
// skip elements that the store cannot read as presets.
QStringList fileNames(const QString& path) {
    QStringList result;
    for (const JSONValue& element : fileElements(path)) result.append(element.toObject().value("name").toString());
    return result;
}

// QDir::System makes the listing include FIFOs and other special files, so anything moved aside is
// counted, whatever kind of entry it was.
QStringList setAside(const QTemporaryDir& dir) {
    return QDir(dir.path())
        .entryList({"presets.json.bak-*"}, QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
}

class PresetStoreTest : public ::testing::Test {
protected:
    // Must stay the first member: file and store are initialised from dir, in declaration order.
    QTemporaryDir dir;
    QString file = dir.filePath("presets.json");
    PresetStore store{dir.path()};
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
};

}  // namespace

// A missing file counts as neither damage nor a read error, and listing presets must not create
// it.
TEST_F(PresetStoreTest, NoFileListsOnlyTheBuiltInPreset) {
    EXPECT_EQ(store.all(), PresetLibrary::builtIn());
    EXPECT_EQ(names(store.all()), QStringList{"Dev HQ"});
    EXPECT_FALSE(QFile::exists(file));
    const PresetFile read = store.readFile();
    EXPECT_TRUE(read.presets.isEmpty());
    EXPECT_FALSE(read.damaged);
    EXPECT_FALSE(read.readError);
}

TEST_F(PresetStoreTest, SavingPutsTheNewestFirstAndReplacesByIdentity) {
    PresetRecord a = userPreset("A", {{"T", TeamRole::general, {{AgentKind::codex, std::nullopt}}}});
    const PresetRecord b = userPreset("B");
    ASSERT_EQ(store.save(a), std::nullopt);
    ASSERT_EQ(store.save(b), std::nullopt);
    EXPECT_EQ(fileNames(file), (QStringList{"B", "A"}));
    EXPECT_EQ(names(store.all()), (QStringList{"Dev HQ", "B", "A"}));

    // The id is unchanged, so the save replaces the old entry and also moves it to the front: B, A
    // becomes A2, B instead of keeping its place.
    a.name = "A2";
    ASSERT_EQ(store.save(a), std::nullopt);
    EXPECT_EQ(fileNames(file), (QStringList{"A2", "B"}));
    EXPECT_EQ(store.all(), (QList<PresetRecord>{PresetLibrary::builtIn().first(), a, b}));
    // A user preset may share the built-in one's name; nothing is merged.
    ASSERT_EQ(store.save(userPreset("Dev HQ")), std::nullopt);
    EXPECT_EQ(names(store.all()), (QStringList{"Dev HQ", "Dev HQ", "A2", "B"}));
    // Stored with sorted keys; a seat without a mode has no "permissionMode".
    const QByteArray text = readAll(file);
    // "builtIn" sorts before "id", so its position in the text shows the key order.
    EXPECT_LT(text.indexOf("\"builtIn\""), text.indexOf("\"id\""));
    EXPECT_FALSE(text.contains("permissionMode"));

    ASSERT_EQ(store.remove(b.id), std::nullopt);
    EXPECT_EQ(fileNames(file), (QStringList{"Dev HQ", "A2"}));
    // Deleting the built-in preset's identity, or one that is not there, changes nothing.
    ASSERT_EQ(store.remove(PresetLibrary::builtIn().first().id), std::nullopt);
    ASSERT_EQ(store.remove(QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(names(store.all()), (QStringList{"Dev HQ", "Dev HQ", "A2"}));
}

TEST_F(PresetStoreTest, ElementsThatAreNotPresetsAreKeptRawAtTheEnd) {
    const QByteArray user = R"({"id":"11111111-1111-4111-8111-111111111111","name":"Mine","builtIn":false,
        "teams":[{"name":"T","role":"docs","seats":[{"agent":"claude"}]}],"orchestrators":[]})";
    const QByteArray builtIn = R"({"id":"22222222-2222-4222-8222-222222222222","name":"Old built-in","builtIn":true,
        "teams":[],"orchestrators":[]})";
    // The nested "future" value mixes an integer, a fraction and a null; it has to come through
    // the rewrite unchanged, since whole elements are compared below.
    const QByteArray wizard = R"({"id":"33333333-3333-4333-8333-333333333333","name":"Wizards","builtIn":false,
        "teams":[{"name":"W","role":"wizard","seats":[{"agent":"claude","future":{"a":[1,2.5,null]}}]}],"orchestrators":[]})";
    const QByteArray noName =
        R"({"id":"44444444-4444-4444-8444-444444444444","builtIn":false,"teams":[],"orchestrators":[]})";
    writeBytes(file, "[" + user + "," + wizard + "," + builtIn + ",42," + noName + ",\"text\"]");

    EXPECT_EQ(names(store.all()), (QStringList{"Dev HQ", "Mine"}));
    const PresetFile read = store.readFile();
    // The unreadable elements keep their order in the file. The element marked builtIn is not
    // among them, although it is not listed as a user preset either.
    EXPECT_EQ(read.unreadable,
              (QList<JSONValue>{jsonValue(wizard), jsonValue("42"), jsonValue(noName), jsonValue("\"text\"")}));

    ASSERT_EQ(store.save(userPreset("New")), std::nullopt);
    const QList<JSONValue> elements = fileElements(file);
    // One new preset, one existing user preset and four unreadable elements make six. The count
    // equals the one before the save only because the built-in element was dropped as the new one
    // came in.
    ASSERT_EQ(elements.size(), 6);
    EXPECT_EQ(elements[0].toObject().value("name").toString(), QStringLiteral("New"));
    EXPECT_EQ(elements[1], jsonValue(user));  // the built-in element is gone
    EXPECT_EQ(elements.mid(2), read.unreadable);
    // Elements that are no presets do not make the file damaged, so no copy is set aside as long
    // as the root is an array.
    EXPECT_EQ(setAside(dir), QStringList{});
    EXPECT_EQ(names(store.all()), (QStringList{"Dev HQ", "New", "Mine"}));
}

TEST_F(PresetStoreTest, ADamagedFileIsSetAsideBeforeTheNextWrite) {
    // Two are valid JSON whose root is not an array, one is cut off and one is empty. An empty
    // file is therefore damaged, while a missing one is not.
    const QByteArray contents[] = {R"({"name":"an object, not an array"})", "[{\"name\":", "", "42"};
    for (const QByteArray& damaged : contents) {
        SCOPED_TRACE(damaged.toStdString());
        // Copies from the previous round have to go first, or the check for exactly one copy would
        // fail from the second round on.
        for (const QString& old : setAside(dir)) ASSERT_TRUE(QFile::remove(dir.filePath(old)));
        writeBytes(file, damaged);

        EXPECT_EQ(names(store.all()), QStringList{"Dev HQ"});
        EXPECT_TRUE(store.readFile().damaged);
        EXPECT_EQ(readAll(file), damaged);  // reading leaves it alone
        EXPECT_EQ(setAside(dir), QStringList{});

        const PresetRecord fresh = userPreset("Fresh");
        ASSERT_EQ(store.save(fresh), std::nullopt);
        const QStringList aside = setAside(dir);
        ASSERT_EQ(aside.size(), 1);
        // Eight digits for the date and six for the time, with nothing after them, as no earlier
        // copy holds the name here.
        EXPECT_TRUE(QRegularExpression("^presets\\.json\\.bak-\\d{8}-\\d{6}$").match(aside[0]).hasMatch())
            << aside[0].toStdString();
        EXPECT_EQ(readAll(dir.filePath(aside[0])), damaged);
        EXPECT_EQ(store.all(), (QList<PresetRecord>{PresetLibrary::builtIn().first(), fresh}));
        EXPECT_EQ(fileElements(file).size(), 1);
    }
}

TEST_F(PresetStoreTest, AnEarlierSetAsideCopyIsNeverOverwritten) {
    // Copies named for this second and the next: one of them is the stamp the save takes.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    // Two names are needed because the clock may tick between taking now and the save. If now is
    // 12:00:00, copies exist for 12:00:00 and 12:00:01, so the stamp is taken in either case.
    for (int s = 0; s < 2; ++s) {
        earlier.append("presets.json.bak-" + now.addSecs(s).toString("yyyyMMdd-HHmmss"));
        writeBytes(dir.filePath(earlier.last()), "earlier copy");
    }
    writeBytes(file, "{}");
    ASSERT_EQ(store.save(userPreset("Fresh")), std::nullopt);
    const QStringList aside = setAside(dir);
    // Two earlier copies plus the one just moved. Its exact name is left open; it only has to
    // match the pattern in setAside.
    ASSERT_EQ(aside.size(), 3);
    for (const QString& name : earlier) EXPECT_EQ(readAll(dir.filePath(name)), QByteArray("earlier copy"));
    int moved = 0;
    // Each comparison adds 0 or 1, so the sum is the number of copies holding the damaged
    // contents.
    for (const QString& name : aside) moved += readAll(dir.filePath(name)) == "{}";
    EXPECT_EQ(moved, 1);
}

TEST_F(PresetStoreTest, AFileThatCannotBeReadIsLeftAlone) {
    // A failed ASSERT in here leaves only the lambda, and the test goes on with its next step.
    const auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(names(store.all()), QStringList{"Dev HQ"});
        EXPECT_TRUE(store.readFile().readError.has_value());
        const auto saved = store.save(userPreset("Lost?"));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->kind, PresetStoreError::Kind::unreadable);
        EXPECT_FALSE(saved->localizedDescription().isEmpty());
        // The id was never stored, yet an error is expected: being unable to read the file takes
        // precedence over finding nothing to remove.
        const auto removed = store.remove(QUuid::createUuid());
        ASSERT_TRUE(removed.has_value());
        EXPECT_EQ(removed->kind, PresetStoreError::Kind::unreadable);
        EXPECT_EQ(setAside(dir), QStringList{});
    };

    ASSERT_TRUE(QDir().mkdir(file));
    // A file inside keeps the folder from being empty, so its survival shows that the folder was
    // not cleared or swapped out.
    writeBytes(file + "/inside", "kept");
    check("a folder in its place");
    EXPECT_EQ(readAll(file + "/inside"), QByteArray("kept"));
    ASSERT_TRUE(QDir(file).removeRecursively());

    // A FIFO must neither block the reader nor be replaced.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    check("a FIFO in its place");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ASSERT_TRUE(QFile::remove(file));

    if (::geteuid() != 0) {  // root reads whatever the mode says
        writeBytes(file, "[]");
        // Leaves mode 0200: the file could be overwritten but not read. Saving must still fail,
        // since the presets already in it would be lost.
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
        check("a file without read permission");
        ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        EXPECT_EQ(readAll(file), QByteArray("[]"));
    }
}

TEST_F(PresetStoreTest, WriteFailuresAreReported) {
    // The data folder cannot be made below a plain file.
    writeBytes(dir.filePath("plain"), "x");
    // A folder cannot be created under a regular file, so this fails for root as well. Listing
    // still works and gives the built-in preset.
    PresetStore blocked(dir.filePath("plain/data"));
    EXPECT_EQ(names(blocked.all()), QStringList{"Dev HQ"});
    const auto folder = blocked.save(userPreset("A"));
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->kind, PresetStoreError::Kind::createFolder);

    // A folder that cannot be written to: the error comes back and the file stays as it was.
    if (::geteuid() == 0) return;  // root writes whatever the mode says
    ASSERT_EQ(store.save(userPreset("Kept")), std::nullopt);
    const QByteArray before = readAll(file);
    // Mode 0500 still allows the existing file to be read, so the save gets past reading; creating
    // or renaming entries in the folder is what is refused.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const auto written = store.save(userPreset("Not kept"));
    // Restored before the result is checked, because a failed ASSERT returns at once and would
    // leave a folder that QTemporaryDir cannot empty.
    ASSERT_TRUE(
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(written->kind, PresetStoreError::Kind::write);
    EXPECT_TRUE(written->localizedDescription().startsWith("presets.json can't be written"))
        << written->localizedDescription().toStdString();
    EXPECT_EQ(readAll(file), before);
}
