/*
 * Exercises how a preference store is chosen from the environment, seeded from a comma-separated
 * spec, and seeded again later by a timed theme switch. Parsing and seeding cases use stores
 * opened with an empty path; the fixture cases build a QProcessEnvironment by hand and keep files
 * under a temporary folder. One case restarts the test program as a child, so that wiping, loading
 * and saving cross a real process boundary. Stores are shared by path within a process, which
 * several cases prove by comparing pointers. The process-wide store is fixed by the first
 * userDefaults() call, so its test needs to make that call first.
 */
#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/PreferencesStorage.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "support/Processes.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <climits>
#include <cmath>
#include <cstdio>

using namespace cobaltine;
using namespace std::chrono_literals;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The child test skips itself while this variable is unset or empty, so it stays idle in an
// ordinary run of the suite.
const char* const kLaunchChildVariable = "MIRVEL_PREFS_LAUNCH_CHILD";

// Flattens a store to "key=type:value;" text, so one comparison checks keys, types and values
// together. QMap iterates in key order, so expected strings must be sorted by key, whatever the
// order in the spec.
std::string contents(const QMap<QString, DefaultsValue>& values) {
    std::string out;
    for (auto it = values.begin(); it != values.end(); ++it)
        out += it.key().toStdString() + "=" + describe(*it).toStdString() + ";";
    return out;
}

// Points the standard store at a temporary configuration folder.
class PreferencesStorageTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths built on
    // an invalid root.
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        qputenv("XDG_CONFIG_HOME", config().toUtf8());
    }

    // Neither folder is created by the fixture, so a test can look for config() afterwards to
    // learn whether the standard location was written to.
    QString config() const { return root.filePath("config"); }
    QString data() const { return root.filePath("data"); }
    QString standardFile() const { return config() + "/Mirvel/preferences.json"; }

    // Built from an empty environment, so TQ_ variables of the calling shell cannot leak in. With
    // no prefs given, TQ_PREFS is left out altogether, which is not the same as setting it to an
    // empty value.
    QProcessEnvironment environment(const QString& dataDir, const std::optional<QString>& prefs) const {
        QProcessEnvironment env;
        env.insert("TQ_DATA_DIR", dataDir);
        if (prefs) env.insert("TQ_PREFS", *prefs);
        return env;
    }

    // A new fixture is built for each test, so each gets its own folder and store paths, and
    // stores shared by path do not carry over from one test to the next.
    QTemporaryDir root;
};

}  // namespace

TEST(PreferencesSeed, SpecPiecesAreParsedAndTyped) {
    struct Case {
        const char* spec;
        const char* stored;
    };
    // A piece is split at its first '=', so "a=b=c" stores "b=c", and "==b" has an empty key and
    // is dropped like a piece with an empty value. Only lower-case true and false become booleans;
    // "TRUE" stays a string, and 1 becomes a double. Spaces are kept: "a = 2" gives the key "a "
    // and the string " 2". For a repeated key the last piece wins, type included.
    const Case cases[] = {
        {"terminal.fontSize=16,board.shadows=true,appearance.mode=light,terminal.scrollback=5000",
         "appearance.mode=string:light;board.shadows=boolean:true;terminal.fontSize=double:16;"
         "terminal.scrollback=double:5000;"},
        {"terminal.cursorBlink=1", "terminal.cursorBlink=double:1;"},
        {"a=false,b=TRUE,c=True", "a=boolean:false;b=string:TRUE;c=string:True;"},
        {"a=1,a=2,a=x", "a=string:x;"},
        {"noequals,=nokey,novalue=,,,a=b=c", "a=string:b=c;"},
        {"==b,=a=b", ""},
        {" a=1,a = 2", " a=double:1;a =string: 2;"},
        {"allowClaudeBypass=true,brainAgent=codex", "allowClaudeBypass=boolean:true;brainAgent=string:codex;"},
        {"", ""},
        {",,,", ""},
    };
    for (const Case& c : cases) {
        auto defaults = UserDefaults::open(QString());
        PreferencesStorage::seed(*defaults, QString::fromUtf8(c.spec));
        EXPECT_EQ(contents(defaults->dictionaryRepresentation()), c.stored) << c.spec;
    }
}

TEST(PreferencesSeed, NumbersAreReadLikeStrtodInTheCLocale) {
    struct Case {
        const char* text;
        std::optional<double> number;
    };
    // The whole text must be a number: leading white space is refused although strtod itself would
    // skip it, and "0x" fails because only its 0 could be read. Hexadecimal floats count, so
    // 0X1.8P1 is 1.5 * 2 = 3. Overflow gives infinity and underflow gives 0; neither is treated as
    // a failure.
    const Case cases[] = {
        {"16", 16},
        {"-5", -5},
        {"+7", 7},
        {".5", 0.5},
        {"5.", 5},
        {"1e3", 1000},
        {"1E-2", 0.01},
        {"0x10", 16},
        {"0x1p4", 16},
        {"0X1.8P1", 3},
        {"inf", kInfinity},
        {"-INF", -kInfinity},
        {"Infinity", kInfinity},
        {"1e999", kInfinity},
        {"-1e999", -kInfinity},
        {"1e-999", 0},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"\t5", std::nullopt},
        {"5x", std::nullopt},
        {"1,5", std::nullopt},
        {"", std::nullopt},
        {"e5", std::nullopt},
        {"0x", std::nullopt},
        {"١", std::nullopt},
        {"5\xC2\xA0", std::nullopt},
        {"--5", std::nullopt},
        {"infinit", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = PreferencesStorage::parseNumber(QString::fromUtf8(c.text));
        EXPECT_EQ(parsed, c.number) << '"' << c.text << '"';
    }
    // NaN is unequal even to itself, so these spellings cannot go in the table above, which
    // compares with ==.
    for (const char* nan : {"nan", "NaN", "-nan", "nan(123)"}) {
        const auto parsed = PreferencesStorage::parseNumber(QString::fromLatin1(nan));
        ASSERT_TRUE(parsed.has_value()) << nan;
        EXPECT_TRUE(std::isnan(*parsed)) << nan;
    }
    // Read as a C string, this text would end after the 5 and pass as a number; the embedded null
    // must make it fail instead.
    EXPECT_EQ(PreferencesStorage::parseNumber(QString("5") + QChar(0) + "1"), std::nullopt);
}

TEST(PreferencesSeed, SeededOddNumbersReadWithoutTrouble) {
    auto defaults = UserDefaults::open(QString());
    PreferencesStorage::seed(*defaults,
                             "terminal.scrollback=inf,terminal.fontSize=nan,terminal.lineSpacing=-inf,"
                             "board.transparency=0x1p-2,terminal.cursorBlink=1");
    MirvelPreferences p = MirvelPreferences::load(*defaults);
    // Infinite values load as finite limits: scrollback becomes 100000 and line spacing 1.0. NaN
    // has no order to clamp by, and the font size loads as 12. The hexadecimal 0x1p-2 is 1/4, and
    // cursorBlink, seeded as the double 1, still reads as true.
    EXPECT_EQ(p.terminal.scrollback, 100000);
    EXPECT_EQ(p.terminal.fontSize, 12);
    EXPECT_EQ(p.terminal.lineSpacing, 1.0);
    EXPECT_EQ(p.board.transparency, 0.25);
    EXPECT_TRUE(p.terminal.cursorBlink);
    // Swaps the odd values between the two keys: NaN scrollback now loads as 10000, not the 100000
    // that infinity gave, and an overflowing font size loads as 24, not 12.
    PreferencesStorage::seed(*defaults, "terminal.scrollback=nan,terminal.fontSize=1e999");
    p = MirvelPreferences::load(*defaults);
    EXPECT_EQ(p.terminal.scrollback, 10000);
    EXPECT_EQ(p.terminal.fontSize, 24);
}

TEST_F(PreferencesStorageTest, EmptyDataDirChoosesTheStandardStoreAndWipesNothing) {
    auto standard = UserDefaults::open(standardFile());
    standard->set("kept", true);
    // Covers TQ_DATA_DIR both present but empty and absent. In the first case TQ_PREFS is set too,
    // yet a=1 must not reach the standard store.
    for (const auto& env : {environment(QString(), QString("a=1")), QProcessEnvironment()}) {
        auto chosen = PreferencesStorage::defaults(env);
        // The same object is expected, not just equal contents, since two separate objects for one
        // file could hold different values.
        EXPECT_EQ(chosen.get(), standard.get());
        EXPECT_TRUE(PreferencesStorage::isStandard(*chosen));
        EXPECT_EQ(contents(chosen->dictionaryRepresentation()), "kept=boolean:true;");
        EXPECT_EQ(PreferencesStorage::suite(env).get(), standard.get());
    }
    EXPECT_EQ(standard->filePath(), QFileInfo(standardFile()).absoluteFilePath());
}

TEST_F(PreferencesStorageTest, IsolatedStoreIsWipedSeededAndSharedLeavingTheStandardOneAlone) {
    const QString isolatedFile = data() + "/preferences.isolated.json";
    ASSERT_TRUE(QDir().mkpath(data()));
    {
        // Leaves two old keys behind. The spec below replaces appearance.mode, but it does not
        // name left.over, so only a wipe can make that one disappear.
        auto earlier = UserDefaults::open(isolatedFile);
        earlier->update({{"appearance.mode", QStringLiteral("system")}, {"left.over", qint64(3)}});
        ASSERT_TRUE(earlier->synchronize());
    }
    const auto env = environment(data(), QString("appearance.mode=light,terminal.fontSize=16"));
    auto chosen = PreferencesStorage::defaults(env);
    EXPECT_FALSE(PreferencesStorage::isStandard(*chosen));
    EXPECT_EQ(chosen->filePath(), QFileInfo(isolatedFile).absoluteFilePath());
    EXPECT_EQ(contents(chosen->dictionaryRepresentation()),
              "appearance.mode=string:light;terminal.fontSize=double:16;");
    EXPECT_EQ(MirvelPreferences::load(*chosen).appearance.mode, AppearanceMode::light);

    // The application's other keys share the same store, untouched.
    chosen->set("allowClaudeBypass", true);
    // suite() opens the same store without preparing it. Had it wiped or seeded again, the key set
    // just above would be gone.
    auto other = PreferencesStorage::suite(env);
    EXPECT_EQ(other.get(), chosen.get());
    EXPECT_EQ(other->get<bool>("allowClaudeBypass"), true);

    // Without TQ_PREFS the store is only emptied.
    chosen = PreferencesStorage::defaults(environment(data(), std::nullopt));
    EXPECT_TRUE(chosen->dictionaryRepresentation().isEmpty());
    EXPECT_TRUE(chosen->synchronize());
    // The configuration folder was never created, so choosing, seeding and synchronizing the
    // isolated store wrote nothing to the standard location.
    EXPECT_FALSE(QFileInfo::exists(config()));
}

TEST_F(PreferencesStorageTest, IsolatedStoreThatCannotBeMadeFallsBackToTheStandardOne) {
    // A plain file stands where a parent folder is needed, so "file/data" cannot be created.
    // Unlike permission bits, this also holds when the tests run as root.
    QFile blocker(root.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto env = environment(root.filePath("file/data"), QString("a=1"));
    auto chosen = PreferencesStorage::defaults(env);
    EXPECT_TRUE(PreferencesStorage::isStandard(*chosen));
    // The fallback store is not seeded: a=1 was meant for the isolated store and must not end up
    // in the user's own preferences.
    EXPECT_TRUE(chosen->dictionaryRepresentation().isEmpty());
}

// Runs only as a launch of the test below: takes the store as the application does at start, prints it,
// then changes it during the "launch".
TEST(PreferencesLaunchChild, PrintsAndChangesTheStore) {
    if (qEnvironmentVariableIsEmpty(kLaunchChildVariable)) GTEST_SKIP() << "runs only as a child process";
    auto defaults = PreferencesStorage::defaults(QProcessEnvironment::systemEnvironment());
    // Printed before the changes below, so the parent sees just what choosing and seeding left.
    // The "STORE " prefix sets the line apart from the test framework's own output.
    printf("STORE %s\n", contents(defaults->dictionaryRepresentation()).c_str());
    MirvelPreferences changed = MirvelPreferences::load(*defaults);
    changed.board.shadows = true;
    changed.terminal.scrollback = 100000;
    changed.save(*defaults);
    // The next process can only find what has reached the file, so the changes are written out
    // before this one ends.
    ASSERT_TRUE(defaults->synchronize());
}

TEST_F(PreferencesStorageTest, EachIsolatedLaunchStartsFromTqPrefsAlone) {
    // Runs one child to its end and returns its store dump. A skipped child test also exits with
    // 0, so the exit code is not enough; a missing STORE line gives "<no output>", which matches
    // none of the expected dumps.
    auto launch = [&](const QString& prefs) {
        QProcess child;
        testsupport::startThisProgram(child, "PreferencesLaunchChild.*",
                                      {{kLaunchChildVariable, "1"}, {"TQ_DATA_DIR", data()}, {"TQ_PREFS", prefs}});
        EXPECT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n'))
            if (line.startsWith("STORE ")) return line.mid(6).toStdString();
        return std::string("<no output>");
    };
    EXPECT_EQ(launch("terminal.fontSize=16,allowClaudeBypass=true"),
              "allowClaudeBypass=boolean:true;terminal.fontSize=double:16;");
    // The first child also saved board.shadows and other preferences. Seeing board.corners alone
    // shows that both its seeded keys and its saved ones were wiped.
    EXPECT_EQ(launch("board.corners=round"), "board.corners=string:round;");
    // What the last launch saved is there until the next one.
    auto isolated = UserDefaults::open(data() + "/preferences.isolated.json");
    // Neither spec names these two keys, so the values can only come from the second child's
    // save().
    EXPECT_EQ(isolated->get<bool>("board.shadows"), true);
    EXPECT_EQ(isolated->get<qint64>("terminal.scrollback"), 100000);
    EXPECT_FALSE(QFileInfo::exists(config()));
}

TEST(PreferencesThemeSwitch, GrammarIsSecondsColonSpec) {
    struct Case {
        const char* value;
        std::optional<qint64> ms;
        const char* spec;
    };
    // The first colon ends the seconds, so "a=b:c" stays whole in the spec, which may also be
    // empty. Seconds become milliseconds: 0.05 gives 50 and 1e1 gives 10000. Negative delays
    // become 0 and huge ones INT_MAX, even 1e999. The grammar is narrower than for seeded numbers:
    // hexadecimal, inf and nan are refused.
    const Case cases[] = {
        {"2:appearance.mode=light", 2000, "appearance.mode=light"},
        {"0.05:a=b:c,d=e", 50, "a=b:c,d=e"},
        {"1e1:", 10000, ""},
        {".5:x=1", 500, "x=1"},
        {"-3:x=1", 0, "x=1"},
        {"1e300:x=1", INT_MAX, "x=1"},
        {"1e999:x=1", INT_MAX, "x=1"},
        {"2", std::nullopt, ""},
        {":x=1", std::nullopt, ""},
        {"soon:x=1", std::nullopt, ""},
        {"0x10:x=1", std::nullopt, ""},
        {"inf:x=1", std::nullopt, ""},
        {"nan:x=1", std::nullopt, ""},
        {" 2:x=1", std::nullopt, ""},
        {"2 :x=1", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const auto parsed = PreferencesStorage::parseThemeSwitch(QString::fromLatin1(c.value));
        // Fatal on a mismatch, so past the check below both optionals are known to hold a value
        // and *c.ms can be read.
        ASSERT_EQ(parsed.has_value(), c.ms.has_value()) << c.value;
        if (!parsed) continue;
        EXPECT_EQ(parsed->delay.count(), *c.ms) << c.value;
        EXPECT_EQ(parsed->spec, QString::fromLatin1(c.spec)) << c.value;
    }
}

TEST_F(PreferencesStorageTest, ThemeSwitchSeedsTheIsolatedStoreLaterAndReloads) {
    auto env = environment(data(), QString("appearance.mode=dark"));
    env.insert("TQ_SWITCH_THEME", "0.05:appearance.mode=light,appearance.lightTheme=paper");
    auto isolated = PreferencesStorage::defaults(env);
    QObject context;
    int reloads = 0;
    MirvelPreferences seen;
    // The callback loads the store itself, so `seen` shows that the new values are in place before
    // the reload is announced.
    ASSERT_TRUE(PreferencesStorage::scheduleThemeSwitch(env, isolated, &context, [&] {
        ++reloads;
        seen = MirvelPreferences::load(*isolated);
    }));
    // No events have been pumped since scheduling, so the switch is still pending and the mode
    // from TQ_PREFS holds.
    EXPECT_EQ(MirvelPreferences::load(*isolated).appearance.mode, AppearanceMode::dark);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return reloads == 1; }));
    EXPECT_EQ(seen.appearance.mode, AppearanceMode::light);
    EXPECT_EQ(seen.appearance.lightThemeID, "paper");

    // With the standard store, or without a usable value, nothing is armed.
    auto standard = PreferencesStorage::defaults(QProcessEnvironment());
    // The environment still carries a valid switch, so the standard store alone is the reason for
    // this refusal.
    EXPECT_FALSE(PreferencesStorage::scheduleThemeSwitch(env, standard, &context, [] {}));
    env.insert("TQ_SWITCH_THEME", "later:appearance.mode=light");
    EXPECT_FALSE(PreferencesStorage::scheduleThemeSwitch(env, isolated, &context, [] {}));
    // Twice the 50 ms delay of the first switch, enough to show that it fires once and does not
    // repeat.
    testsupport::pumpFor(100ms);
    EXPECT_EQ(reloads, 1);
}

// The process's one store: the first call chooses it from the process environment, later calls and the entry's
// preparation share it, and it never wipes what is stored.
TEST(PreferencesProcessStore, IsTheIsolatedSuiteChosenOnceAndShared) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QString isolated = data.filePath("preferences.isolated.json");
    {
        auto before = UserDefaults::open(isolated);
        before->set("brainAgent", QString("codex"));
        ASSERT_TRUE(before->synchronize());
    }
    // Must be set before the first userDefaults() call, because the choice is made then and kept.
    qputenv("TQ_DATA_DIR", data.path().toUtf8());
    const auto store = PreferencesStorage::userDefaults();
    ASSERT_EQ(store->filePath(), UserDefaults::normalisedPath(isolated))
        << "another test of this process opened the store first";
    EXPECT_EQ(store->get<QString>("brainAgent"), QString("codex"));

    // Names a different folder, so choosing again would give a different store; getting the same
    // one back shows that the first choice is kept.
    qputenv("TQ_DATA_DIR", QTemporaryDir().path().toUtf8());
    EXPECT_EQ(PreferencesStorage::userDefaults(), store);
    QProcessEnvironment env;
    env.insert("TQ_DATA_DIR", data.path());
    env.insert("TQ_PREFS", "allowClaudeBypass=true");
    // defaults() reaches the same store by its path and wipes and seeds it in place, so the
    // pointer held since the start sees brainAgent vanish and the new key appear.
    EXPECT_EQ(PreferencesStorage::defaults(env), store);
    EXPECT_EQ(store->get<bool>("allowClaudeBypass"), true);
    EXPECT_EQ(store->get<QString>("brainAgent"), std::nullopt);
    qunsetenv("TQ_DATA_DIR");
    // Pending changes are written while the folder still exists; `data` removes it when the test
    // ends.
    EXPECT_TRUE(store->synchronize());
}
