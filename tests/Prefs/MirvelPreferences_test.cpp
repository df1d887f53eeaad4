/*
 * Checks how preferences travel between a typed record and a key-value store kept in a JSON file.
 * Saving writes the record as it is, while loading does the cleaning: numbers are clamped or
 * snapped, and values of a wrong type or unknown text fall back to the default. Most tests put one
 * value under one key, load the whole record and look at the field it feeds. The fixture gives
 * each test its own temporary store, so nothing carries over. The last test needs no store and
 * pins the names, sizes and order of the enumerations.
 */
#include "CobaltineKit/Prefs/MirvelPreferences.h"
#include "CobaltineKit/Prefs/UserDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace cobaltine;

namespace {

// GoogleTest builds a new fixture object for each test, and with it a new directory and an empty
// store.
class MirvelPreferencesTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a store without a
    // valid directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        defaults = UserDefaults::open(dir.filePath("preferences.json"));
    }
    // Pending writes are flushed while the directory still exists. The members are destroyed only
    // after TearDown has returned.
    void TearDown() override { defaults->synchronize(); }

    // Clearing first means that the one key given is the only one present, so a value left from
    // the previous row cannot influence the result. The other fields of the returned record hold
    // their defaults.
    MirvelPreferences readWith(const char* key, const DefaultsValue& value) {
        defaults->removeAll();
        defaults->set(QString::fromLatin1(key), value);
        return MirvelPreferences::load(*defaults);
    }

    // Declared before the store on purpose: members are destroyed in reverse order, so the fixture
    // lets go of the store before the directory is removed.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
// Not constexpr like the line above, since std::nan is an ordinary library function. NaN compares
// unequal to itself, so a clamp built on comparisons alone may let it through.
const double kNaN = std::nan("");

}  // namespace

// The record is compared with a default-built one and then field by field with literal values. The
// first check ties loading to the record's own defaults, and the rest notice when those defaults
// themselves change.
TEST_F(MirvelPreferencesTest, EmptyStoreReadsEveryDefault) {
    const MirvelPreferences p = MirvelPreferences::load(*defaults);
    EXPECT_EQ(p, MirvelPreferences());
    EXPECT_EQ(p.appearance.mode, AppearanceMode::dark);
    EXPECT_EQ(p.appearance.darkThemeID, "ferrolumine-dark");
    EXPECT_EQ(p.appearance.lightThemeID, "ferrolumine-light");
    EXPECT_FALSE(p.appearance.keepTerminalsDark);
    EXPECT_EQ(p.terminal.fontName, std::nullopt);
    EXPECT_EQ(p.terminal.fontSize, 12);
    EXPECT_EQ(p.terminal.lineSpacing, 1.0);
    EXPECT_EQ(p.terminal.cursor, CursorShape::block);
    EXPECT_TRUE(p.terminal.cursorBlink);
    EXPECT_EQ(p.terminal.scrollback, 10000);
    EXPECT_TRUE(p.terminal.optionAsMeta);
    EXPECT_EQ(p.terminal.bell, BellStyle::flash);
    EXPECT_EQ(p.board.background, BoardBackground::dots);
    EXPECT_TRUE(p.board.snapToGrid);
    EXPECT_EQ(p.board.cardSize, CardSizePreset::medium);
    EXPECT_EQ(p.board.corners, CardCorners::rounded);
    EXPECT_FALSE(p.board.shadows);
    EXPECT_FALSE(p.board.dimIdleCards);
    EXPECT_EQ(p.board.transparency, 0);
}

// Covers three states in turn on the same store: all defaults, all fields changed, and an optional
// field cleared again.
TEST_F(MirvelPreferencesTest, SavingWritesEveryKeyTypedAndReadsBackTheSameRecord) {
    MirvelPreferences::load(*defaults).save(*defaults);
    // Taken right after the first save, so it shows what a save of pure defaults writes. Defaults
    // are stored explicitly and not left out.
    const auto stored = defaults->dictionaryRepresentation();
    QStringList expectedKeys;
    // The font name is the exception because it is optional: with no font chosen there is no value
    // to write, so its key must be absent.
    for (const char* key : MirvelPreferences::Key::all)
        if (QString::fromLatin1(key) != MirvelPreferences::Key::fontName) expectedKeys << key;
    // The key table is in its own order, with the appearance keys first, so it is sorted to match
    // the stored keys.
    expectedKeys.sort();
    EXPECT_EQ(stored.keys(), expectedKeys);
    EXPECT_EQ(stored.value("appearance.mode"), DefaultsValue(QStringLiteral("dark")));
    EXPECT_EQ(stored.value("terminal.cursorBlink"), DefaultsValue(true));
    // The stored type matters as much as the value. Font size and transparency are doubles even
    // when whole, while scrollback is a 64-bit integer, so 12.0 and 10000 must not trade types.
    EXPECT_EQ(stored.value("terminal.fontSize"), DefaultsValue(12.0));
    EXPECT_EQ(stored.value("terminal.scrollback"), DefaultsValue(qint64(10000)));
    EXPECT_EQ(stored.value("board.transparency"), DefaultsValue(0.0));
    EXPECT_EQ(MirvelPreferences::load(*defaults), MirvelPreferences());

    // Each field differs from its default, so a field forgotten by either save or load would show
    // up as a mismatch.
    MirvelPreferences custom;
    // The ids must suit their slots for the round trip to hold: "midnight" is accepted as a dark
    // theme and "paper" is not, so swapping them would load the default themes.
    custom.appearance = {AppearanceMode::system, "midnight", "paper", true};
    custom.terminal.fontName = QStringLiteral("JetBrains Mono");
    custom.terminal.fontSize = 15.5;
    custom.terminal.lineSpacing = 1.25;
    custom.terminal.cursor = CursorShape::underline;
    custom.terminal.cursorBlink = false;
    // The value has to be one of the allowed scrollback steps. Any other number would be snapped
    // on loading and would no longer equal the saved record.
    custom.terminal.scrollback = 50000;
    custom.terminal.optionAsMeta = false;
    custom.terminal.bell = BellStyle::off;
    custom.board = {BoardBackground::grid, false, CardSizePreset::large, CardCorners::round, true, true, 0.25};
    custom.save(*defaults);
    EXPECT_EQ(MirvelPreferences::load(*defaults), custom);
    EXPECT_EQ(defaults->get<QString>("terminal.fontName"), "JetBrains Mono");

    // Clearing the font must remove the key that the previous save wrote. If save merely skipped
    // an empty font, "JetBrains Mono" would come back on the next load.
    custom.terminal.fontName.reset();
    custom.save(*defaults);
    EXPECT_FALSE(defaults->value("terminal.fontName").has_value());
    EXPECT_EQ(MirvelPreferences::load(*defaults), custom);
}

// Saving does not correct a record, so the raw numbers can be read back from the store. Only a
// load brings them into range.
TEST_F(MirvelPreferencesTest, OutOfRangeRecordIsSavedUnchangedAndReadsBackClampedAndSnapped) {
    MirvelPreferences wild;
    wild.terminal.fontSize = 40;
    wild.terminal.lineSpacing = 0.5;
    wild.terminal.scrollback = 7500;
    wild.board.transparency = kInf;
    wild.save(*defaults);
    EXPECT_EQ(defaults->get<double>("terminal.fontSize"), 40.0);
    EXPECT_EQ(defaults->get<qint64>("terminal.scrollback"), 7500);
    // Infinity has to survive in the open store here; the check reads it back through the same
    // object.
    EXPECT_EQ(defaults->get<double>("board.transparency"), kInf);
    const MirvelPreferences read = MirvelPreferences::load(*defaults);
    // The size 40 is clamped to the upper limit of 24. Scrollback is not clamped but snapped: 7500
    // lies halfway between 5000 and 10000 and goes to the lower step. Infinite transparency ends
    // at its maximum of 0.5.
    EXPECT_EQ(read.terminal.fontSize, 24);
    EXPECT_EQ(read.terminal.lineSpacing, 1.0);
    EXPECT_EQ(read.terminal.scrollback, 5000);
    EXPECT_EQ(read.board.transparency, 0.5);
}

// Clamping applies to font size, line spacing and transparency, and snapping to scrollback. In
// both, a value of the wrong type gives the default and not the nearest limit.
TEST_F(MirvelPreferencesTest, NumbersAreClampedSnappedAndTypedStrictly) {
    struct Case {
        const char* key;
        DefaultsValue stored;
        // One type serves all four keys; the scrollback branch casts it back to an integer before
        // comparing.
        double expected;
    };
    // The extremes of the integer type catch a distance computed by plain subtraction, which could
    // overflow for them.
    const qint64 maxInt = std::numeric_limits<qint64>::max();
    const qint64 minInt = std::numeric_limits<qint64>::min();
    // Fractions are cut off before snapping: 3000.5 becomes 3000, halfway between 1000 and 5000,
    // and ties go down to 1000, whereas the uncut value would be nearer 5000. The literal
    // 9223372036854775807.0 rounds up to 2^63 as a double, one beyond the largest qint64, so
    // converting it unchecked would be undefined. Infinities go to the end they point at, but NaN
    // has no side and gives the default. A stored true is no number either: the font size becomes
    // 12, not 1 clamped to 9.
    const Case cases[] = {
        {"terminal.fontSize", 30.0, 24},
        {"terminal.fontSize", 5.0, 9},
        {"terminal.fontSize", qint64(14), 14},
        {"terminal.fontSize", 13.5, 13.5},
        {"terminal.fontSize", QStringLiteral("14"), 12},
        {"terminal.fontSize", true, 12},
        {"terminal.fontSize", kInf, 24},
        {"terminal.fontSize", -kInf, 9},
        {"terminal.fontSize", kNaN, 12},
        {"terminal.fontSize", maxInt, 24},
        {"terminal.lineSpacing", 2.0, 1.6},
        {"terminal.lineSpacing", 1.6, 1.6},
        {"terminal.lineSpacing", 0.0, 1.0},
        {"terminal.lineSpacing", kNaN, 1.0},
        {"board.transparency", 0.8, 0.5},
        {"board.transparency", -1.0, 0},
        {"board.transparency", 0.3, 0.3},
        {"board.transparency", kNaN, 0},
        {"board.transparency", -kInf, 0},
        {"terminal.scrollback", qint64(3000), 1000},
        {"terminal.scrollback", qint64(7500), 5000},
        {"terminal.scrollback", qint64(8000), 10000},
        {"terminal.scrollback", qint64(30000), 10000},
        {"terminal.scrollback", qint64(30001), 50000},
        {"terminal.scrollback", qint64(75000), 50000},
        {"terminal.scrollback", qint64(200000), 100000},
        {"terminal.scrollback", qint64(-5), 1000},
        {"terminal.scrollback", maxInt, 100000},
        {"terminal.scrollback", minInt, 1000},
        {"terminal.scrollback", 5000.9, 5000},
        {"terminal.scrollback", 3000.5, 1000},
        {"terminal.scrollback", 7500.99, 5000},
        {"terminal.scrollback", -0.5, 1000},
        {"terminal.scrollback", 1e300, 100000},
        {"terminal.scrollback", -1e300, 1000},
        {"terminal.scrollback", 9223372036854775807.0, 100000},
        {"terminal.scrollback", kInf, 100000},
        {"terminal.scrollback", -kInf, 1000},
        {"terminal.scrollback", kNaN, 10000},
        {"terminal.scrollback", QStringLiteral("5000"), 10000},
        {"terminal.scrollback", false, 10000},
    };
    for (const Case& c : cases) {
        const MirvelPreferences p = readWith(c.key, c.stored);
        // The position in the table is found by subtracting addresses. That works only because the
        // loop variable is a reference into the array; a copy would have an unrelated address.
        const std::string label = std::string(c.key) + " case " + std::to_string(&c - cases);
        // Picks the field that the key feeds. The last branch takes whatever is left as
        // scrollback, so rows for a further numeric key need a branch of their own.
        if (QString::fromLatin1(c.key) == MirvelPreferences::Key::fontSize)
            EXPECT_EQ(p.terminal.fontSize, c.expected) << label;
        else if (QString::fromLatin1(c.key) == MirvelPreferences::Key::lineSpacing)
            EXPECT_EQ(p.terminal.lineSpacing, c.expected) << label;
        else if (QString::fromLatin1(c.key) == MirvelPreferences::Key::transparency)
            EXPECT_EQ(p.board.transparency, c.expected) << label;
        else
            EXPECT_EQ(p.terminal.scrollback, qint64(c.expected)) << label;
    }
}

// Numbers and text are not converted to booleans. To make that visible, the rejected values say
// the opposite of the default: 1 for shadows, which are off by default, and 0 for the blinking
// cursor, which is on.
TEST_F(MirvelPreferencesTest, BooleansAreReadOnlyFromBooleans) {
    struct Case {
        const char* key;
        DefaultsValue stored;
        bool expected;
    };
    const Case cases[] = {
        {"board.shadows", qint64(1), false},
        {"board.shadows", 1.0, false},
        {"board.shadows", QStringLiteral("true"), false},
        {"board.shadows", true, true},
        {"terminal.cursorBlink", qint64(0), true},
        {"terminal.cursorBlink", 0.0, true},
        {"terminal.cursorBlink", false, false},
        {"appearance.keepTerminalsDark", true, true},
        {"terminal.optionAsMeta", false, false},
        {"board.snapToGrid", false, false},
        {"board.dimIdleCards", true, true},
    };
    for (const Case& c : cases) {
        const MirvelPreferences p = readWith(c.key, c.stored);
        // Built anew from each loaded record, because it holds copies of the fields and not
        // references to them.
        const std::map<std::string, bool> read = {
            {"board.shadows", p.board.shadows},
            {"terminal.cursorBlink", p.terminal.cursorBlink},
            {"appearance.keepTerminalsDark", p.appearance.keepTerminalsDark},
            {"terminal.optionAsMeta", p.terminal.optionAsMeta},
            {"board.snapToGrid", p.board.snapToGrid},
            {"board.dimIdleCards", p.board.dimIdleCards},
        };
        // The at call throws for a key that is not in the map, so a new row with an unlisted key
        // fails instead of being read as false.
        EXPECT_EQ(read.at(c.key), c.expected) << c.key << " case " << (&c - cases);
    }
}

// Text is compared without trimming or case folding, so " light" and "Light" both give the default
// mode. A theme id must also fit the slot it is stored in.
TEST_F(MirvelPreferencesTest, TextsAreMatchedExactlyAndThemeIdsByDarkness) {
    struct Case {
        const char* key;
        DefaultsValue stored;
        // Each row brings its own reader, so fields of different types can share one table once
        // they are turned into text.
        std::function<QString(const MirvelPreferences&)> read;
        const char* expected;
    };
    auto mode = [](const MirvelPreferences& p) { return rawValue(p.appearance.mode); };
    auto dark = [](const MirvelPreferences& p) { return p.appearance.darkThemeID; };
    auto light = [](const MirvelPreferences& p) { return p.appearance.lightThemeID; };
    auto bell = [](const MirvelPreferences& p) { return rawValue(p.terminal.bell); };
    // The marker stands for an unset font, which keeps it distinct from a font whose name is
    // empty. The table expects an empty stored name to load as unset.
    auto font = [](const MirvelPreferences& p) { return p.terminal.fontName.value_or("<none>"); };
    auto cursor = [](const MirvelPreferences& p) { return rawValue(p.terminal.cursor); };
    auto background = [](const MirvelPreferences& p) { return rawValue(p.board.background); };
    auto cardSize = [](const MirvelPreferences& p) { return rawValue(p.board.cardSize); };
    auto corners = [](const MirvelPreferences& p) { return rawValue(p.board.corners); };
    // "midnight" is valid under the dark key and refused under the light one, and "paper" is
    // refused as a dark theme. The fallback is the default of the slot being read, so a bad light
    // id gives "ferrolumine-light" and does not touch the dark theme.
    const Case cases[] = {
        {"appearance.mode", QStringLiteral("light"), mode, "light"},
        {"appearance.mode", QStringLiteral("system"), mode, "system"},
        {"appearance.mode", QStringLiteral("Light"), mode, "dark"},
        {"appearance.mode", QStringLiteral(" light"), mode, "dark"},
        {"appearance.mode", 1.0, mode, "dark"},
        {"appearance.darkTheme", QStringLiteral("midnight"), dark, "midnight"},
        {"appearance.darkTheme", QStringLiteral("paper"), dark, "ferrolumine-dark"},
        {"appearance.darkTheme", QStringLiteral("Midnight"), dark, "ferrolumine-dark"},
        {"appearance.darkTheme", QStringLiteral("solarized"), dark, "ferrolumine-dark"},
        {"appearance.lightTheme", QStringLiteral("daylight"), light, "daylight"},
        {"appearance.lightTheme", QStringLiteral("midnight"), light, "ferrolumine-light"},
        {"appearance.lightTheme", true, light, "ferrolumine-light"},
        {"terminal.bell", QStringLiteral("sound"), bell, "sound"},
        {"terminal.bell", QStringLiteral("beep"), bell, "flash"},
        {"terminal.fontName", QStringLiteral("DejaVu Sans Mono"), font, "DejaVu Sans Mono"},
        {"terminal.fontName", QString(), font, "<none>"},
        {"terminal.fontName", 12.0, font, "<none>"},
        {"terminal.cursor", QStringLiteral("bar"), cursor, "bar"},
        {"terminal.cursor", QStringLiteral("BAR"), cursor, "block"},
        {"board.background", QStringLiteral("plain"), background, "plain"},
        {"board.background", QStringLiteral("lines"), background, "dots"},
        {"board.cardSize", QStringLiteral("small"), cardSize, "small"},
        {"board.cardSize", QStringLiteral("huge"), cardSize, "medium"},
        {"board.corners", QStringLiteral("square"), corners, "square"},
        {"board.corners", qint64(4), corners, "rounded"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.read(readWith(c.key, c.stored)), QString::fromLatin1(c.expected))
            << c.key << " case " << (&c - cases);
}

// Raw values are what the store holds, so renaming one would make saved settings fall back to
// their defaults. Titles are separate display text and differ from them, as in "round" and
// "Round".
TEST(PreferenceEnumerations, RawValuesTitlesAndMeasures) {
    // The sequence is part of the check: cases must come in this order, and not just be present.
    EXPECT_EQ(allCases<AppearanceMode>(),
              (std::array{AppearanceMode::system, AppearanceMode::light, AppearanceMode::dark}));
    QStringList titles;
    for (auto c : allCases<CardCorners>()) titles << rawValue(c) + "=" + title(c);
    EXPECT_EQ(titles, (QStringList{"square=Square", "rounded=Rounded", "round=Round"}));
    EXPECT_EQ(title(BellStyle::off), "Off");
    EXPECT_EQ(title(CursorShape::underline), "Underline");
    EXPECT_EQ(title(BoardBackground::grid), "Grid");
    EXPECT_EQ(fromRawValue<BellStyle>("sound"), BellStyle::sound);
    // Lookup is exact and reports failure as nullopt. That is what lets a loader tell unknown text
    // from a valid case and choose the default itself.
    EXPECT_EQ(fromRawValue<BellStyle>("Sound"), std::nullopt);
    EXPECT_EQ(fromRawValue<BellStyle>(""), std::nullopt);
    EXPECT_EQ(cardSize(CardSizePreset::small), QSizeF(480, 320));
    EXPECT_EQ(cardSize(CardSizePreset::medium), QSizeF(640, 420));
    EXPECT_EQ(cardSize(CardSizePreset::large), QSizeF(840, 540));
    EXPECT_EQ(cornerRadius(CardCorners::square), 4);
    EXPECT_EQ(cornerRadius(CardCorners::rounded), 14);
    EXPECT_EQ(cornerRadius(CardCorners::round), 22);
    // The count covers 4 appearance, 8 terminal and 7 board keys. It fails when a key is added or
    // dropped, a reminder to extend the tables above as well.
    EXPECT_EQ(MirvelPreferences::Key::all.size(), 19u);
    // The first and last entries pin the ends of the list, so the appearance keys lead and the
    // board keys close it.
    EXPECT_EQ(QString::fromLatin1(MirvelPreferences::Key::all.front()), "appearance.mode");
    EXPECT_EQ(QString::fromLatin1(MirvelPreferences::Key::all.back()), "board.transparency");
}
