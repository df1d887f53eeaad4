/*
 * Checks how changed preferences become saved values, signals and a new look for windows, canvases
 * and terminals. Each test changes the store through an update, a setter, a binding or a reload,
 * then compares counters and signal spies with what that kind of change may touch: a canvas
 * repaint, a new terminal look or a full re-theming. Saved values are read back from a preferences
 * file in a temporary folder. The desktop's darkness is a flag behind a callback, so a test flips
 * the flag and then makes the store look again. Forced modes change the palette of the whole
 * application, which is reset after each fixture test.
 */
#include "Mirvel/AppModel/ThemeStore.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include "support/Files.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

using namespace cobaltine;
using mirvel::ThemeStore;
using testsupport::pumpUntil;

namespace {

// A window whose re-theming is counted.
struct ThemedWindow : QWidget, ThemeAware {
    // The fixture never registers this window with the store, unlike the canvas; the count rises
    // when a re-theming reaches it as a ThemeAware widget.
    int applied = 0;
    void applyTheme() override { ++applied; }
};

// A board canvas whose repaints are counted.
struct CanvasProbe : QWidget {
    // Counts paint events from any cause, so tests compare it with an earlier reading and not with
    // a fixed number.
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
};

class ThemeStoreTest : public ::testing::Test {
protected:
    // The order of these members matters: each initialiser uses those above it, and destruction
    // runs backwards. The widgets therefore go before the store, and the folder outlasts
    // everything that may write into it.
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("preferences.json"));
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(path);
    // The store reads this through its callback, so a change has no effect until the store next
    // asks.
    bool systemDark = false;
    std::unique_ptr<ThemeStore> store = std::make_unique<ThemeStore>(defaults, [this] { return systemDark; });
    ThemedWindow window;
    CanvasProbe canvas;

    void SetUp() override {
        canvas.resize(40, 40);
        canvas.show();
        // The first paint comes from showing the widget. It must be over before a test takes its
        // reading, or it could pass for a repaint the store asked for.
        ASSERT_TRUE(pumpUntil([&] { return canvas.paints > 0; }));
        store->registerCanvas(&canvas);
    }
    // The palette belongs to the application and outlives the store, so a forced mode would
    // otherwise leak into the next test.
    void TearDown() override { QApplication::setPalette(QPalette()); }

    // Preferences may still be only in memory; synchronising writes them out before the file is
    // read.
    QByteArray stored() {
        defaults->synchronize();
        return testsupport::readBytes(path);
    }
};

}  // namespace

TEST_F(ThemeStoreTest, AnEqualUpdateWritesAndEmitsNothing) {
    QSignalSpy prefs(store.get(), &ThemeStore::prefsChanged);
    QSignalSpy resolved(store.get(), &ThemeStore::resolvedChanged);
    // Transparency is 0 by default, so the change leaves the preferences equal to what they were.
    store->update([](MirvelPreferences& p) { p.board.transparency = 0; });
    // An empty change function is accepted and counts as no change.
    store->update(nullptr);
    // The file is created by the first real write, so its absence proves that nothing was saved.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(prefs.count(), 0);
    EXPECT_EQ(resolved.count(), 0);
    EXPECT_EQ(window.applied, 0);
}

TEST_F(ThemeStoreTest, TransparencyAloneIsSavedAndRepaintsOnlyTheCanvases) {
    // The look and the paint count before the change; the first must stay equal and the second
    // must grow.
    const TerminalAppearance look = store->terminals().latest();
    const int paints = canvas.paints;
    QSignalSpy prefs(store.get(), &ThemeStore::prefsChanged);
    store->update([](MirvelPreferences& p) { p.board.transparency = 0.3; });
    EXPECT_EQ(prefs.count(), 1);
    EXPECT_EQ(store->prefs().board.transparency, 0.3);
    EXPECT_TRUE(stored().contains("board.transparency")) << stored().toStdString();
    // Opened afresh from the same path, so the value comes from the file and not from the store's
    // memory.
    EXPECT_EQ(MirvelPreferences::load(*UserDefaults::open(path)).board.transparency, 0.3);
    // The repaint arrives through the event loop, so it has to be waited for.
    EXPECT_TRUE(pumpUntil([&] { return canvas.paints > paints; }));
    EXPECT_EQ(window.applied, 0);
    EXPECT_EQ(store->terminals().latest(), look);
}

TEST_F(ThemeStoreTest, TerminalPreferencesPushTheLookAndReThemeNothing) {
    struct Case {
        const char* name;
        std::function<void(MirvelPreferences&)> change;
        std::function<bool(const TerminalAppearance&)> lookShows;
    };
    // Scrollback is saved but is no part of the compared look, which therefore stays equal to the
    // standard one. Cursor and font size do show in it.
    const std::vector<Case> cases = {
        {"scrollback", [](MirvelPreferences& p) { p.terminal.scrollback = 50000; },
         [](const TerminalAppearance& look) { return look == TerminalAppearance::standard(); }},
        {"cursor", [](MirvelPreferences& p) { p.terminal.cursor = CursorShape::bar; },
         [](const TerminalAppearance& look) { return look.cursor == CursorShape::bar; }},
        {"font size", [](MirvelPreferences& p) { p.terminal.fontSize = 15; },
         [](const TerminalAppearance& look) { return look.fontSize == 15; }},
    };
    for (const Case& c : cases) {
        // Each case gets its own file and store, so changes do not add up; the scrollback case
        // needs every other setting at its default.
        QTemporaryDir own;
        auto ownDefaults = UserDefaults::open(own.filePath(QStringLiteral("p.json")));
        ThemeStore fresh(ownDefaults, [] { return true; });
        auto host = fresh.makeTerminalHost();
        fresh.update(c.change);
        EXPECT_TRUE(c.lookShows(fresh.terminals().latest())) << c.name;
        // The host may get the new look a little later, so a fan-out that is still settling is
        // accepted too.
        EXPECT_TRUE(c.lookShows(*host->appearance()) || fresh.terminals().isSettling()) << c.name;
        EXPECT_EQ(MirvelPreferences::load(*ownDefaults), fresh.prefs()) << c.name;
        EXPECT_EQ(window.applied, 0) << c.name;
    }
}

TEST_F(ThemeStoreTest, BoardBackgroundChangesOnlyWhenItDiffers) {
    QSignalSpy prefs(store.get(), &ThemeStore::prefsChanged);
    // Dots are the default background, so this asks for what is already there: no signal, no
    // re-theming and no file.
    store->setBoardBackground(BoardBackground::dots);
    EXPECT_EQ(prefs.count(), 0);
    EXPECT_EQ(window.applied, 0);
    EXPECT_FALSE(QFile::exists(path));

    store->setBoardBackground(BoardBackground::grid);
    EXPECT_EQ(prefs.count(), 1);
    // At least one re-theming is required; the exact number is left open.
    EXPECT_GE(window.applied, 1);
    EXPECT_EQ(MirvelPreferences::load(*UserDefaults::open(path)).board.background, BoardBackground::grid);
}

TEST_F(ThemeStoreTest, ForcedModesSetAPaletteAndSystemModeRestoresTheStandardOne) {
    // Dark is the default mode, so attaching alone is enough to force a dark palette, although the
    // fixture's desktop flag says light.
    store->attach();
    ASSERT_EQ(store->prefs().appearance.mode, AppearanceMode::dark);
    EXPECT_EQ(store->forcedDark(), true);
    EXPECT_TRUE(ThemeStore::isDark(QApplication::palette()));
    // The forced palette is never taken for the desktop's.
    EXPECT_FALSE(ThemeStore(defaults).systemIsDark());

    store->update([](MirvelPreferences& p) { p.appearance.mode = AppearanceMode::light; });
    EXPECT_EQ(store->forcedDark(), false);
    EXPECT_FALSE(ThemeStore::isDark(QApplication::palette()));
    EXPECT_FALSE(store->resolved().chrome.isDark);

    // Set before the switch to system mode, while light is still forced. The dark chrome below can
    // then come only from the callback.
    systemDark = true;
    store->update([](MirvelPreferences& p) { p.appearance.mode = AppearanceMode::system; });
    // No value means that nothing is forced, as distinct from false, which means forced light.
    EXPECT_EQ(store->forcedDark(), std::nullopt);
    // System mode puts back the style's standard palette, whatever the callback says about
    // darkness.
    EXPECT_EQ(QApplication::palette(), QApplication::style()->standardPalette());
    EXPECT_TRUE(store->resolved().chrome.isDark);
}

TEST_F(ThemeStoreTest, ADesktopChangeMattersOnlyWhenItChangesTheTheme) {
    struct Case {
        const char* name;
        AppearanceMode mode;
        bool rethemes;
    };
    const std::vector<Case> cases = {
        {"forced dark ignores the desktop", AppearanceMode::dark, false},
        {"forced light ignores the desktop", AppearanceMode::light, false},
        {"system follows the desktop", AppearanceMode::system, true},
    };
    // All cases use the fixture's one store, so each has to set its own starting point.
    for (const Case& c : cases) {
        // The desktop is light again before the mode changes; otherwise the flag left by the
        // previous case would make the later flip no change at all.
        systemDark = false;
        store->update([&](MirvelPreferences& p) { p.appearance.mode = c.mode; });
        store->attach();
        // Reset only now, because changing the mode and attaching may themselves re-theme the
        // window.
        window.applied = 0;
        const TerminalAppearance look = store->terminals().latest();
        QSignalSpy resolved(store.get(), &ThemeStore::resolvedChanged);
        systemDark = true;
        // Flipping the flag tells the store nothing; this call makes it ask again. Only in system
        // mode does the answer alter the theme, the terminal look and the signal count.
        store->refresh();
        EXPECT_EQ(resolved.count(), c.rethemes ? 1 : 0) << c.name;
        EXPECT_EQ(window.applied > 0, c.rethemes) << c.name;
        EXPECT_EQ(store->terminals().latest() != look, c.rethemes) << c.name;
    }
}

TEST_F(ThemeStoreTest, ReloadTakesWhatWasWrittenToTheFile) {
    QSignalSpy prefs(store.get(), &ThemeStore::prefsChanged);
    // Nothing has changed yet, so reloading must stay silent.
    store->reload();
    EXPECT_EQ(prefs.count(), 0);
    // Written straight to the defaults, past the store, whose own copy keeps the old mode until
    // the reload.
    defaults->set(QString::fromLatin1(MirvelPreferences::Key::mode), QStringLiteral("light"));
    store->reload();
    EXPECT_EQ(prefs.count(), 1);
    EXPECT_EQ(store->prefs().appearance.mode, AppearanceMode::light);
    EXPECT_FALSE(store->resolved().chrome.isDark);
}

TEST_F(ThemeStoreTest, BindingsReadAndWriteOnePreference) {
    // A binding is named by two member pointers, the section and then the field inside it, so one
    // mechanism serves a flag here and a text below.
    auto snap = store->binding(&MirvelPreferences::board, &BoardPrefs::snapToGrid);
    auto dark = store->binding(&MirvelPreferences::appearance, &AppearancePrefs::darkThemeID);
    int seen = 0;
    // The observer is tied to this object. It is declared after the counter the observer captures,
    // and so is destroyed before it.
    QObject context;
    snap.observe(&context, [&] { ++seen; });
    EXPECT_TRUE(snap.value());
    snap.set(false);
    EXPECT_FALSE(store->prefs().board.snapToGrid);
    EXPECT_EQ(seen, 1);
    // Setting the value it already has does not call the observer again.
    snap.set(false);
    EXPECT_EQ(seen, 1);
    dark.set(QStringLiteral("graphite"));
    EXPECT_EQ(dark.value(), QStringLiteral("graphite"));
    EXPECT_EQ(MirvelPreferences::load(*UserDefaults::open(path)).board.snapToGrid, false);
}

TEST_F(ThemeStoreTest, TerminalHostsStartWithTheLookAndItsCaret) {
    struct Case {
        const char* name;
        CursorShape cursor;
        bool blink;
        TerminalCursorStyle style;
    };
    // Shape and blink are two preferences but one caret style in the terminal: bar with blinking
    // on must read back as blinkingBar.
    const std::vector<Case> cases = {
        {"blinking bar", CursorShape::bar, true, TerminalCursorStyle::blinkingBar},
        {"steady block", CursorShape::block, false, TerminalCursorStyle::steadyBlock},
        {"blinking underline", CursorShape::underline, true, TerminalCursorStyle::blinkingUnderline},
    };
    for (const Case& c : cases) {
        store->update([&](MirvelPreferences& p) {
            p.terminal.cursor = c.cursor;
            p.terminal.cursorBlink = c.blink;
        });
        // Made after the update, so the host must start with the current look without any later
        // push.
        auto host = store->makeTerminalHost();
        const TerminalEngine& engine = host->view()->engine();
        EXPECT_EQ(terminalCursorStyle(engine.cursorShape(), engine.cursorBlink()), c.style) << c.name;
        EXPECT_EQ(host->appearance(), store->terminals().latest()) << c.name;
    }
}

TEST_F(ThemeStoreTest, ADeletedHostDropsOutOfTheFanout) {
    auto first = store->makeTerminalHost();
    auto second = store->makeTerminalHost();
    EXPECT_EQ(store->terminals().liveHosts(false), 2);
    // The caller owns the host; letting it go is all that is needed for the count of live hosts to
    // fall from 2 to 1.
    first.reset();
    EXPECT_EQ(store->terminals().liveHosts(false), 1);
    // Another dark theme changes the look in the default dark mode, and the push must now reach
    // the remaining host without touching the deleted one.
    store->update([](MirvelPreferences& p) { p.appearance.darkThemeID = QStringLiteral("graphite"); });
    EXPECT_EQ(second->appearance(), store->terminals().latest());
}

namespace {

// A Qt message handler is a plain function and cannot capture, so the test lends it a list here.
// While this is null, nothing is kept.
QStringList* storageWarnings = nullptr;

// Keeps only warnings of the storage category. Every other message is dropped while this handler
// is installed.
void keepStorageWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (storageWarnings && type == QtWarningMsg && QLatin1String(context.category) == QLatin1String("mirvel.storage"))
        storageWarnings->append(message);
}

}  // namespace

TEST(ThemeStore, AnUnreadablePreferencesFileLeavesTheValuesInMemory) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // A folder where the file should be: it can be neither read nor replaced, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(path));
    QStringList warnings;
    storageWarnings = &warnings;
    // Installing returns the handler that was there before, which is needed to put it back below.
    const QtMessageHandler previous = qInstallMessageHandler(keepStorageWarnings);
    {
        // The defaults and the store live in an inner scope, so they are destroyed while the
        // handler is still installed, and a warning from a last attempt to write would be counted
        // too.
        auto defaults = UserDefaults::open(path);
        ThemeStore store(defaults, [] { return true; });
        store.update([](MirvelPreferences& p) { p.board.transparency = 0.3; });
        store.update([](MirvelPreferences& p) { p.terminal.scrollback = 5000; });
        // Forces a write that cannot succeed; both values must still be readable from the store
        // afterwards.
        defaults->synchronize();
        EXPECT_EQ(store.prefs().board.transparency, 0.3);
        EXPECT_EQ(store.prefs().terminal.scrollback, 5000);
    }
    qInstallMessageHandler(previous);
    // The list is local to this test, so the global must not keep pointing to it.
    storageWarnings = nullptr;
    // One warning covers the failed read, two changes and the forced write; it is not repeated for
    // each failure.
    EXPECT_EQ(warnings.size(), 1) << warnings.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFileInfo(path).isDir());
    // Hidden entries are listed as well, so a temporary file left beside the folder by a failed
    // write would show up here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("preferences.json")});
}
