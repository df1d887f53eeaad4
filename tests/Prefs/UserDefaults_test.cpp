/*
 * Exercises a typed key-value store kept in a JSON file: its types across a restart, sharing and
 * change notices within one process, damaged or unreadable files, entries it cannot decode, and
 * reads during writes. The tests typically open a store in a temporary folder, change it,
 * synchronize, and then look at the file or at the store again. For the restart, the binary starts
 * itself with the store's path in an environment variable, and the child's printed lines come back
 * to the parent for comparison.
 */
#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/UserDefaults.h"

#include "support/Files.h"
#include "support/Processes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

using namespace cobaltine;
using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

// Carries the store's path to the child and also switches the child test on: in an ordinary run it
// is unset and that test skips itself.
const char* const kChildVariable = "MIRVEL_DEFAULTS_CHILD";

// One line per stored value: key and typed value.
QString dump(const UserDefaults& defaults) {
    QString out;
    const auto values = defaults.dictionaryRepresentation();
    // The type is part of each line, so an integer 1 (integer:1) and a double 1.0 (double:1)
    // cannot pass for each other.
    for (auto it = values.begin(); it != values.end(); ++it) out += it.key() + '\t' + describe(*it) + '\n';
    return out;
}

// Runs this test binary again, as a separate process, on the child test below.
QString runChild(const QString& path) {
    QProcess child;
    testsupport::startThisProgram(child, "UserDefaultsChild.DumpsAndWrites", {{kChildVariable, path}});
    // Only EXPECT works here: the fatal ASSERT macros return without a value, which a function
    // returning QString does not allow.
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    QString dumped;
    // The child's output also holds the test framework's own lines, so only those marked DUMP
    // count. Cutting five characters turns "DUMP int.one..." back into "int.one...", the form dump
    // gives.
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n'))
        if (line.startsWith("DUMP ")) dumped += line.mid(5) + '\n';
    return dumped;
}

}  // namespace

// Runs only as the child of the restart test: prints what it reads, then writes one value of its own.
TEST(UserDefaultsChild, DumpsAndWrites) {
    const QString path = qEnvironmentVariable(kChildVariable);
    if (path.isEmpty()) GTEST_SKIP() << "runs only as a child process";
    auto defaults = UserDefaults::open(path);
    for (const QString& line : dump(*defaults).split('\n', Qt::SkipEmptyParts))
        printf("DUMP %s\n", line.toUtf8().constData());
    // Written after the dump, so the parent's expected text does not include it. The number is one
    // past 2^53 in size, which a double cannot hold: a detour through one would end in 992 instead
    // of 993.
    defaults->set("child.wrote", qint64(-9007199254740993LL));
    // The parent reads this value from the file, so it has to be written out before the process
    // ends.
    ASSERT_TRUE(defaults->synchronize());
}

TEST(UserDefaults, ValuesKeepTheirTypesAcrossProcesses) {
    QTemporaryDir dir;
    // The subfolders do not exist yet in the new temporary folder; the store must still be able to
    // save there.
    const QString path = dir.filePath("config/Mirvel/preferences.json");
    {
        // The inner scope lets go of the store before the child writes. Kept alive, it would be
        // handed out again by the later open, which would then not have to read the child's value
        // from the file.
        auto defaults = UserDefaults::open(path);
        ASSERT_TRUE(defaults->isPersistent());
        // The values sit where types or precision are easily lost: an integer beyond 2^53, the
        // smallest qint64, whole doubles, the sign of zero, and infinities and NaN, for which JSON
        // has no number.
        defaults->update({
            {"bool.true", true},
            {"bool.false", false},
            {"int.big", qint64(9007199254740993LL)},
            {"int.min", std::numeric_limits<qint64>::min()},
            {"int.one", qint64(1)},
            {"double.one", 1.0},
            {"double.tenth", 0.1},
            {"double.tiny", 4.9e-324},
            {"double.inf", std::numeric_limits<double>::infinity()},
            {"double.-inf", -std::numeric_limits<double>::infinity()},
            {"double.nan", std::nan("")},
            {"double.-0", -0.0},
            {"string.empty", QString()},
            {"string.text", QStringLiteral("Ünïcode / \"quoted\" = 1")},
            {"string.number", QStringLiteral("12")},
        });
        ASSERT_TRUE(defaults->synchronize());
    }
    // The lines are in key order, so "double.-0" comes before "double.inf". 4.9e-324 prints as
    // 5e-324, a shorter text for the same smallest double.
    const QString expected =
        "bool.false\tboolean:false\n"
        "bool.true\tboolean:true\n"
        "double.-0\tdouble:-0\n"
        "double.-inf\tdouble:-inf\n"
        "double.inf\tdouble:inf\n"
        "double.nan\tdouble:nan\n"
        "double.one\tdouble:1\n"
        "double.tenth\tdouble:0.1\n"
        "double.tiny\tdouble:5e-324\n"
        "int.big\tinteger:9007199254740993\n"
        "int.min\tinteger:-9223372036854775808\n"
        "int.one\tinteger:1\n"
        "string.empty\tstring:\n"
        "string.number\tstring:12\n"
        "string.text\tstring:Ünïcode / \"quoted\" = 1\n";
    EXPECT_EQ(runChild(path).toStdString(), expected.toStdString());

    // Dropped and opened again in this process, the store reads what the child wrote.
    auto reopened = UserDefaults::open(path);
    EXPECT_EQ(reopened->get<qint64>("child.wrote"), -9007199254740993LL);
    // A read with the wrong type gives nothing instead of converting: integer 1 is neither true
    // nor 1.0.
    EXPECT_EQ(reopened->get<bool>("int.one"), std::nullopt);
    EXPECT_EQ(reopened->get<double>("int.one"), std::nullopt);
    EXPECT_EQ(reopened->get<qint64>("int.one"), 1);
}

TEST(UserDefaults, StoresOfOneFileAreSharedAndNotifyChanges) {
    QTemporaryDir dir;
    auto first = UserDefaults::open(dir.filePath("p.json"));
    // Another spelling of the same path, through a folder that was never made, must lead to the
    // same object.
    auto second = UserDefaults::open(dir.filePath("./sub/../p.json"));
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), UserDefaults::open(dir.filePath("q.json")).get());

    QList<QStringList> seen;
    // The notices must arrive during the calls themselves, because no event loop runs before the
    // list is compared.
    QObject::connect(first.get(), &UserDefaults::changed, [&](const QStringList& keys) { seen << keys; });
    second->set("a", qint64(1));
    second->set("a", qint64(1));  // no change, no notice
    // One batch gives one notice. It names "a", which goes from integer 1 to double 2.0, and the
    // new "b", but not "gone", which had no value to remove.
    second->update({{"a", 2.0}, {"b", true}, {"gone", std::nullopt}});
    second->remove("b");
    // The key is already gone, so this gives no notice.
    second->remove("b");
    // Doubles count as changed only when their bits differ.
    second->set("z", 0.0);
    // 0.0 and -0.0 compare equal, yet this is a change and is stored; the repeat after it is
    // silent.
    second->set("z", -0.0);
    second->set("z", -0.0);
    second->set("n", std::nan(""));
    // NaN never equals itself, so a plain comparison would report a change here; the bits are the
    // same and no notice comes.
    second->set("n", std::nan(""));
    EXPECT_TRUE(std::signbit(*first->get<double>("z")));
    first->removeAll();
    // Seven notices: the first set, the batch, one removal, two for "z", one for "n", and a single
    // one for removeAll. That last one names only the keys still present, in order.
    EXPECT_EQ(seen, (QList<QStringList>{{"a"}, {"a", "b"}, {"b"}, {"z"}, {"z"}, {"n"}, {"a", "n", "z"}}));
    EXPECT_TRUE(first->dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(first->synchronize());
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(dir.filePath("p.json"))).object(), QJsonObject());
}

TEST(UserDefaults, DamagedFileIsSetAsideAndNeverOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    // Valid JSON cut off in the middle of a value, as a partly written file would be.
    const QByteArray damaged = "{\"appearance.mode\": {\"type\": \"string\", \"value\": \"li";
    writeBytes(path, damaged);
    auto defaults = UserDefaults::open(path);
    // Once the damaged file is set aside, the store starts empty and can still save under the
    // original name.
    EXPECT_TRUE(defaults->isPersistent());
    EXPECT_TRUE(defaults->dictionaryRepresentation().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"preferences.json.bak-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readBytes(dir.filePath(aside.first())), damaged);

    defaults->set("appearance.mode", QStringLiteral("light"));
    ASSERT_TRUE(defaults->synchronize());
    // Saving new values must leave the copy as it was, byte for byte.
    EXPECT_EQ(readBytes(dir.filePath(aside.first())), damaged);
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(path)).object().value("appearance.mode").toObject().value("value"),
              QJsonValue("light"));
}

TEST(UserDefaults, UnreadableFileIsLeftAloneAndValuesStayInMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    ASSERT_TRUE(QDir().mkpath(path));  // a folder where the file should be: open fails even for root
    auto defaults = UserDefaults::open(path);
    EXPECT_FALSE(defaults->isPersistent());
    defaults->set("k", true);
    EXPECT_EQ(defaults->get<bool>("k"), true);
    // Values can be set and read, but the caller learns from the false result that they were not
    // saved.
    EXPECT_FALSE(defaults->synchronize());
    EXPECT_TRUE(QFileInfo(path).isDir());
    // Unlike a damaged file, a path that cannot be read gets no backup copy: the folder is still
    // the only entry.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"preferences.json"});
}

TEST(UserDefaults, EntriesItCannotDecodeAreKeptUntilReplaced) {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.json");
    // Each undecodable entry fails differently: an unknown type, an integer with a fraction, a
    // bare number, an object without a type, and a double given as text.
    const QJsonObject future{{"type", "data"}, {"value", "AAEC"}};
    const QJsonObject halfInteger{{"type", "integer"}, {"value", 1.5}};
    const QJsonObject notAnObject = QJsonObject{{"x", QJsonValue(3)}};
    QJsonObject file{{"future", future},
                     {"half", halfInteger},
                     {"plain", 7},
                     {"odd", notAnObject},
                     {"ok", QJsonObject{{"type", "boolean"}, {"value", true}}},
                     {"num", QJsonObject{{"type", "integer"}, {"value", 42}}},
                     {"textual", QJsonObject{{"type", "double"}, {"value", "1.5"}}}};
    writeBytes(path, QJsonDocument(file).toJson());
    auto defaults = UserDefaults::open(path);
    // Only the two well-formed entries are visible; the others stay hidden from readers.
    EXPECT_EQ(defaults->dictionaryRepresentation().keys(), (QStringList{"num", "ok"}));
    EXPECT_EQ(defaults->get<qint64>("num"), 42);

    // Setting "half" replaces its undecodable entry, while the other hidden ones must go back to
    // the file unchanged.
    defaults->update({{"new", QStringLiteral("x")}, {"half", qint64(2)}});
    ASSERT_TRUE(defaults->synchronize());
    const QJsonObject written = QJsonDocument::fromJson(readBytes(path)).object();
    EXPECT_EQ(written.value("future"), future);
    EXPECT_EQ(written.value("plain"), QJsonValue(7));
    EXPECT_EQ(written.value("odd"), notAnObject);
    EXPECT_EQ(written.value("textual").toObject().value("value"), QJsonValue("1.5"));
    EXPECT_EQ(written.value("half"), (QJsonObject{{"type", "integer"}, {"value", 2}}));
    EXPECT_EQ(written.value("new"), (QJsonObject{{"type", "string"}, {"value", "x"}}));
}

TEST(UserDefaults, ReadersOnOtherThreadsSeeWholeBatches) {
    QTemporaryDir dir;
    auto defaults = UserDefaults::open(dir.filePath("preferences.json"));
    // The two sets differ in several fields, so a read that mixes them equals neither one.
    MirvelPreferences a;
    MirvelPreferences b;
    b.appearance.mode = AppearanceMode::light;
    b.terminal.fontSize = 18;
    b.terminal.scrollback = 100000;
    b.terminal.fontName = QStringLiteral("Mono");
    b.board.transparency = 0.5;
    // Saved before the readers start, so their first load already finds one complete set.
    a.save(*defaults);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!stop) {
                const MirvelPreferences seen = MirvelPreferences::load(*defaults);
                // Either set is a correct result, depending on timing; only a mixture counts as
                // torn.
                if (seen != a && seen != b) ++torn;
                ++reads;
            }
        });
    }
    // Even rounds save b and odd rounds save a. The last round, 399, is odd, which is why a is
    // expected at the end.
    for (int i = 0; i < 400; ++i) (i % 2 ? a : b).save(*defaults);
    while (reads < 100) std::this_thread::yield();
    // Set only after at least 100 reads, so the test cannot pass without the readers having run.
    stop = true;
    // The threads use local variables by reference, so they must end before those go away; the
    // torn count is also final only now.
    for (auto& t : readers) t.join();
    EXPECT_EQ(torn, 0);
    EXPECT_TRUE(defaults->synchronize());
    EXPECT_EQ(MirvelPreferences::load(*UserDefaults::open(dir.filePath("preferences.json"))), a);
}
