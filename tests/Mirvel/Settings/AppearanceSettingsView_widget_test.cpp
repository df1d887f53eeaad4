/*
 * Drives the appearance pane on top of a real theme store, with the desktop's dark or light
 * setting faked by a flag. Clicks go from the pane into the store's preferences, and the pane then
 * follows the resolved theme. The hint about light terminals is the main result watched: it
 * depends on the mode, on the switch that keeps terminals dark and, in System mode, on the
 * desktop.
 */
#include "Mirvel/Settings/AppearanceSettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/SettingsToggle.h"
#include "Mirvel/Settings/ThemeTileRow.h"
#include "Mirvel/Settings/ThemeTileView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace cobaltine;
using namespace mirvel;

namespace {

class AppearancePaneTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    // Declared before the theme store, whose callback reads it through this; tests flip it to
    // imitate a desktop change.
    bool desktopDark = true;
    ThemeStore theme{defaults, [this] { return desktopDark; }};
    AppearanceSettingsView pane{theme};

    // The enum value is used as the segment index, so the order of the segments must match the
    // enum.
    void pickMode(AppearanceMode mode) { pane.modePicker()->segment(int(mode))->click(); }
    // The pane is never shown here, so isVisible() would be false whatever the hint's state.
    // isHidden() reports just the hint's own flag.
    bool hintShows() const { return !pane.lightTerminalHint()->isHidden(); }
};

}  // namespace

TEST_F(AppearancePaneTest, AFirstLaunchShowsDarkWithTheDefaultTilesAndNoHint) {
    EXPECT_EQ(pane.modePicker()->objectName(), QStringLiteral("appearance-mode"));
    EXPECT_EQ(pane.modePicker()->current(), int(AppearanceMode::dark));
    EXPECT_EQ(pane.modePicker()->segment(0)->text(), QStringLiteral("System"));
    auto selected = [](ThemeTileRow* row) {
        for (ThemeTileView* tile : row->tiles())
            if (tile->isSelected()) return tile->objectName();
        // An empty name means that no tile is selected, which fails the comparison below instead
        // of crashing.
        return QString();
    };
    EXPECT_EQ(selected(pane.darkThemes()), QStringLiteral("theme-tile-ferrolumine-dark"));
    EXPECT_EQ(selected(pane.lightThemes()), QStringLiteral("theme-tile-ferrolumine-light"));
    EXPECT_FALSE(pane.keepTerminalsDark()->isOn());
    EXPECT_FALSE(hintShows());
    EXPECT_EQ(pane.lightTerminalHint()->objectName(), QStringLiteral("light-terminal-hint"));
}

TEST_F(AppearancePaneTest, TheHintShowsWhileTerminalsAreLight) {
    QSignalSpy writes(defaults.get(), &UserDefaults::changed);
    pickMode(AppearanceMode::dark);
    EXPECT_EQ(writes.count(), 0) << "the segment already chosen";

    pickMode(AppearanceMode::light);
    EXPECT_EQ(theme.prefs().appearance.mode, AppearanceMode::light);
    EXPECT_TRUE(hintShows());
    pane.keepTerminalsDark()->switchButton()->click();
    EXPECT_TRUE(theme.prefs().appearance.keepTerminalsDark);
    EXPECT_FALSE(hintShows());
    EXPECT_FALSE(theme.resolved().chrome.isDark) << "the chrome stays light";
    pane.keepTerminalsDark()->switchButton()->click();
    EXPECT_TRUE(hintShows());

    // In System mode the hint follows the desktop without the pane being touched.
    pickMode(AppearanceMode::system);
    // The faked desktop is still dark, so System resolves to dark terminals.
    EXPECT_FALSE(hintShows());
    desktopDark = false;
    // Flipping the flag notifies nobody; refresh() makes the store ask the callback again and the
    // pane update.
    theme.refresh();
    EXPECT_TRUE(hintShows());
    theme.update([](MirvelPreferences& prefs) { prefs.appearance.mode = AppearanceMode::dark; });
    EXPECT_EQ(pane.modePicker()->current(), int(AppearanceMode::dark)) << "the picker follows the store";
    EXPECT_FALSE(hintShows());
}
