#include "Mirvel/Settings/SettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/AppearanceSettingsView.h"
#include "Mirvel/Settings/ThemeTileRow.h"
#include "Mirvel/Settings/ThemeTileView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

using namespace cobaltine;
using namespace mirvel;

namespace {

class SettingsViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};

    QPushButton* row(SettingsView& view, SettingsPane pane) {
        return view.findChild<QPushButton*>(QStringLiteral("settings-pane-") + SettingsView::rawValue(pane));
    }
};

}  // namespace

TEST_F(SettingsViewTest, TheInitialPaneIsTheRememberedOneOrAppearance) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        SettingsPane expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, SettingsPane::appearance},
        {"board", QStringLiteral("board"), SettingsPane::board},
        {"updates", QStringLiteral("updates"), SettingsPane::updates},
        {"unknown", QStringLiteral("accounts"), SettingsPane::appearance},
        {"wrong case", QStringLiteral("Board"), SettingsPane::appearance},
        {"not text", true, SettingsPane::appearance},
    };
    for (const Case& c : cases) {
        if (c.stored)
            defaults->set(SettingsView::lastPaneKey, *c.stored);
        else
            defaults->remove(SettingsView::lastPaneKey);
        EXPECT_EQ(SettingsView::initialPane(*defaults), c.expected) << c.name;
    }
    for (SettingsPane pane : SettingsView::allPanes())
        EXPECT_EQ(SettingsView::paneFromRawValue(SettingsView::rawValue(pane)), pane);
}

TEST_F(SettingsViewTest, PanesAreAddedByFeaturesAndOnlyAChoiceIsRemembered) {
    SettingsView view(theme, SettingsPane::board);
    EXPECT_EQ(view.shownPane(), std::nullopt);
    view.addPane(SettingsPane::appearance, new AppearanceSettingsView(theme));
    EXPECT_EQ(view.shownPane(), SettingsPane::appearance) << "the remembered pane is not there yet";
    auto* board = new QLabel(QStringLiteral("board"));
    view.addPane(SettingsPane::board, board);
    EXPECT_EQ(view.shownPane(), SettingsPane::board);
    EXPECT_TRUE(row(view, SettingsPane::board)->isChecked());
    EXPECT_FALSE(row(view, SettingsPane::appearance)->isChecked());
    EXPECT_EQ(row(view, SettingsPane::terminal), nullptr);
    EXPECT_EQ(defaults->value(SettingsView::lastPaneKey), std::nullopt) << "creating the window writes nothing";

    row(view, SettingsPane::board)->click();
    EXPECT_EQ(defaults->value(SettingsView::lastPaneKey), std::nullopt) << "the pane already shown";
    row(view, SettingsPane::appearance)->click();
    EXPECT_EQ(view.shownPane(), SettingsPane::appearance);
    EXPECT_EQ(defaults->get<QString>(SettingsView::lastPaneKey), QStringLiteral("appearance"));
    view.choosePane(SettingsPane::agents);
    EXPECT_EQ(view.shownPane(), SettingsPane::appearance) << "a pane nobody added";
}

TEST_F(SettingsViewTest, TheAppearancePaneBindsTheDarkAndLightTilesToTheStore) {
    AppearanceSettingsView pane(theme);
    auto tile = [&](const QString& id) { return pane.findChild<ThemeTileView*>(QStringLiteral("theme-tile-") + id); };
    ASSERT_NE(tile(QStringLiteral("graphite")), nullptr);
    ASSERT_NE(tile(QStringLiteral("paper")), nullptr);
    tile(QStringLiteral("graphite"))->click();
    EXPECT_EQ(theme.prefs().appearance.darkThemeID, QStringLiteral("graphite"));
    tile(QStringLiteral("paper"))->click();
    EXPECT_EQ(theme.prefs().appearance.lightThemeID, QStringLiteral("paper"));
}
