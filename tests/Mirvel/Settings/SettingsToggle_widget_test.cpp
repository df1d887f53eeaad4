/*
 * Checks a settings row that ties a title, an optional second line and a switch to one boolean
 * preference. The fixture keeps the preferences in a temporary folder with a ThemeStore on top,
 * and hands each row a binding to the same field. A click is followed from the switch through the
 * binding to the store and the saved key; a change made in the store is followed back to the
 * switch.
 */
#include "Mirvel/Settings/SettingsToggle.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>

using namespace cobaltine;
using namespace mirvel;

namespace {

class SettingsToggleTest : public ::testing::Test {
protected:
    // The order of these members matters: the file lies in the folder and the store uses the
    // file's defaults. They are destroyed in reverse, so the folder goes last.
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};
    PreferenceBinding<bool> shadows() { return theme.binding(&MirvelPreferences::board, &BoardPrefs::shadows); }
};

}  // namespace

TEST_F(SettingsToggleTest, ATitleAloneHasNoSecondLine) {
    SettingsToggle plain(QStringLiteral("Card shadows"), std::nullopt, shadows());
    EXPECT_EQ(plain.subtitleLabel(), nullptr);
    // Counting the labels shows that the second line is not created at all, rather than created
    // and hidden.
    EXPECT_EQ(plain.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("Card shadows"));
    EXPECT_EQ(plain.switchButton()->accessibleName(), QStringLiteral("Card shadows"));

    SettingsToggle explained(QStringLiteral("Dim idle cards"), QStringLiteral("Cards fade a little."), shadows());
    ASSERT_NE(explained.subtitleLabel(), nullptr);
    EXPECT_EQ(explained.subtitleLabel()->text(), QStringLiteral("Cards fade a little."));
    EXPECT_EQ(explained.subtitleLabel()->textFormat(), Qt::PlainText);
    // fontInfo gives the title's real size in pixels, even when its font was set in points.
    EXPECT_LT(explained.subtitleLabel()->font().pixelSize(), explained.titleLabel()->fontInfo().pixelSize());
}

TEST_F(SettingsToggleTest, FlippingWritesAtOnceAndAChangeElsewhereMovesTheSwitch) {
    SettingsToggle row(QStringLiteral("Card shadows"), std::nullopt, shadows());
    EXPECT_FALSE(row.isOn());
    row.switchButton()->click();
    EXPECT_TRUE(theme.prefs().board.shadows);
    // The key is looked up in the defaults as well, because a change held only in the store would
    // be lost at the next start.
    EXPECT_EQ(defaults->get<bool>(QString::fromLatin1(MirvelPreferences::Key::shadows)), true);
    EXPECT_TRUE(row.isOn());

    // Both directions are tried, since a switch that ignored the store would still pass one of
    // them.
    theme.update([](MirvelPreferences& prefs) { prefs.board.shadows = false; });
    EXPECT_FALSE(row.isOn()) << "the switch follows the store";
    theme.update([](MirvelPreferences& prefs) { prefs.board.shadows = true; });
    EXPECT_TRUE(row.isOn());
}
