/*
 * Checks the settings window in the test's own process: which pane it opens on, how panes are
 * added and chosen, how keys and clicks move between them, and how rows are painted. The tests
 * share a fixture with preferences in a temporary folder and a ThemeStore over them. A pane choice
 * goes from a sidebar row or key to the view and on to the defaults, where initialPane reads it
 * for the next window. Colours go the other way, from the store to the widgets.
 */
#include "Mirvel/Settings/SettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/AppearanceSettingsView.h"
#include "Mirvel/Settings/ThemeTileRow.h"
#include "Mirvel/Settings/ThemeTileView.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace cobaltine;
using namespace mirvel;

namespace {

class SettingsViewTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};

    SettingsSidebarRow* row(SettingsView& view, SettingsPane pane) {
        // Finds a row by its object name, built from the pane's raw value, and returns null when
        // that pane has no row. One test relies on the null to show that a pane was not added.
        return view.findChild<SettingsSidebarRow*>(QStringLiteral("settings-pane-") + SettingsView::rawValue(pane));
    }
};

}  // namespace

TEST_F(SettingsViewTest, TheInitialPaneIsTheRememberedOneOrAppearance) {
    struct Case {
        const char* name;
        std::optional<DefaultsValue> stored;
        SettingsPane expected;
    };
    // Only an exact raw value counts, including its case. An unknown name, "Board" with a capital
    // or a value that is not text falls back to Appearance instead of failing.
    const Case cases[] = {
        {"nothing stored", std::nullopt, SettingsPane::appearance},
        {"board", QStringLiteral("board"), SettingsPane::board},
        {"updates", QStringLiteral("updates"), SettingsPane::updates},
        {"unknown", QStringLiteral("accounts"), SettingsPane::appearance},
        {"wrong case", QStringLiteral("Board"), SettingsPane::appearance},
        {"not text", true, SettingsPane::appearance},
    };
    for (const Case& c : cases) {
        // The cases share one defaults object, so "nothing stored" has to remove the key
        // explicitly or it could see a value left by another case.
        if (c.stored)
            defaults->set(SettingsView::lastPaneKey, *c.stored);
        else
            defaults->remove(SettingsView::lastPaneKey);
        EXPECT_EQ(SettingsView::initialPane(*defaults), c.expected) << c.name;
    }
    // Every pane must survive the trip to its raw value and back, or its choice could not be
    // restored at the next start.
    for (SettingsPane pane : SettingsView::allPanes())
        EXPECT_EQ(SettingsView::paneFromRawValue(SettingsView::rawValue(pane)), pane);
}

TEST_F(SettingsViewTest, PanesAreAddedByFeaturesAndOnlyAChoiceIsRemembered) {
    // The view starts without panes although Board is remembered. It shows Appearance while that
    // is the only one, and switches to Board as soon as Board is added.
    SettingsView view(theme, SettingsPane::board);
    EXPECT_EQ(view.shownPane(), std::nullopt);
    view.addPane(SettingsPane::appearance, new AppearanceSettingsView(theme));
    EXPECT_EQ(view.shownPane(), SettingsPane::appearance) << "the remembered pane is not there yet";
    auto* board = new QLabel(QStringLiteral("board"));
    view.addPane(SettingsPane::board, board);
    EXPECT_EQ(view.shownPane(), SettingsPane::board);
    EXPECT_TRUE(row(view, SettingsPane::board)->isSelected());
    EXPECT_FALSE(row(view, SettingsPane::appearance)->isSelected());
    EXPECT_EQ(row(view, SettingsPane::terminal), nullptr);
    EXPECT_EQ(defaults->value(SettingsView::lastPaneKey), std::nullopt) << "creating the window writes nothing";

    row(view, SettingsPane::board)->click();
    EXPECT_EQ(defaults->value(SettingsView::lastPaneKey), std::nullopt) << "the pane already shown";
    // This is the first real change of pane by a click, and so the first moment at which the key
    // is written.
    row(view, SettingsPane::appearance)->click();
    EXPECT_EQ(view.shownPane(), SettingsPane::appearance);
    EXPECT_EQ(defaults->get<QString>(SettingsView::lastPaneKey), QStringLiteral("appearance"));
    // Agents was never added, so the request is ignored and the shown pane stays.
    view.choosePane(SettingsPane::agents);
    EXPECT_EQ(view.shownPane(), SettingsPane::appearance) << "a pane nobody added";
}

TEST_F(SettingsViewTest, TheAppearancePaneBindsTheDarkAndLightTilesToTheStore) {
    AppearanceSettingsView pane(theme);
    auto tile = [&](const QString& id) { return pane.findChild<ThemeTileView*>(QStringLiteral("theme-tile-") + id); };
    ASSERT_NE(tile(QStringLiteral("graphite")), nullptr);
    ASSERT_NE(tile(QStringLiteral("paper")), nullptr);
    // Each tile writes its own field: graphite goes to the dark theme's ID and paper to the light
    // theme's, so the two choices can be stored side by side.
    tile(QStringLiteral("graphite"))->click();
    EXPECT_EQ(theme.prefs().appearance.darkThemeID, QStringLiteral("graphite"));
    tile(QStringLiteral("paper"))->click();
    EXPECT_EQ(theme.prefs().appearance.lightThemeID, QStringLiteral("paper"));
}

TEST_F(SettingsViewTest, UpAndDownMoveBetweenPanesWithoutWrappingAround) {
    SettingsView view(theme, SettingsPane::appearance);
    // All panes are added, so every arrow key finds the neighbour that the table expects.
    for (SettingsPane pane : SettingsView::allPanes()) view.addPane(pane, new QLabel(SettingsView::title(pane)));
    struct Case {
        const char* name;
        SettingsPane from;
        Qt::Key key;
        SettingsPane to;
    };
    // The cases at both ends show that the selection stops there. Up on Appearance stays on
    // Appearance, and Down on Updates does not return to the top.
    const Case cases[] = {
        {"up on the first", SettingsPane::appearance, Qt::Key_Up, SettingsPane::appearance},
        {"down on the first", SettingsPane::appearance, Qt::Key_Down, SettingsPane::terminal},
        {"up on board", SettingsPane::board, Qt::Key_Up, SettingsPane::terminal},
        {"down on the last", SettingsPane::updates, Qt::Key_Down, SettingsPane::updates},
        {"left does nothing", SettingsPane::board, Qt::Key_Left, SettingsPane::board},
        {"right does nothing", SettingsPane::board, Qt::Key_Right, SettingsPane::board},
    };
    for (const Case& c : cases) {
        // Each case sets its own starting pane, so it does not depend on where the previous one
        // ended.
        view.choosePane(c.from);
        QTest::keyClick(view.sidebar(), c.key);
        EXPECT_EQ(view.shownPane(), c.to) << c.name;
        EXPECT_TRUE(view.row(c.to)->isSelected()) << c.name;
        EXPECT_EQ(SettingsView::initialPane(*defaults), c.to) << c.name << ": remembered";
    }
    EXPECT_EQ(view.sidebar()->focusPolicy(), Qt::StrongFocus);

    // A click on a row gives the sidebar the keys, wherever they were.
    auto* elsewhere = qobject_cast<QLabel*>(view.paneContent(SettingsPane::agents));
    elsewhere->setFocusPolicy(Qt::StrongFocus);
    view.show();
    view.activateWindow();
    // A widget has the focus only while its window is active, so the checks below need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // The label sits in the Agents pane, and a hidden widget cannot take the focus, so that pane
    // has to be shown first.
    view.choosePane(SettingsPane::agents);
    elsewhere->setFocus();
    // Makes sure the keys really were elsewhere, or the focus check after the click would prove
    // nothing.
    ASSERT_TRUE(elsewhere->hasFocus());
    view.row(SettingsPane::terminal)->click();
    EXPECT_TRUE(view.sidebar()->hasFocus());
    QTest::keyClick(view.sidebar(), Qt::Key_Down);
    EXPECT_EQ(view.shownPane(), SettingsPane::board);
}

TEST_F(SettingsViewTest, RowsShowTheirSymbolOnATileAndTheSelectedOneInTheAccent) {
    SettingsView view(theme, SettingsPane::board);
    view.addPane(SettingsPane::appearance, new QLabel);
    view.addPane(SettingsPane::board, new QLabel);
    SettingsSidebarRow* selected = view.row(SettingsPane::board);
    SettingsSidebarRow* other = view.row(SettingsPane::appearance);
    // The rows are sized by hand because the window is never shown here. Without it the sampled
    // points might not fall where the test expects them.
    for (SettingsSidebarRow* r : {selected, other}) r->resize(r->sizeHint());
    auto at = [](SettingsSidebarRow* r, QPoint point) { return r->grab().toImage().pixelColor(point).rgb(); };
    const QPoint behind(3, selected->height() / 2);  // left of the tile, inside the row's rounded fill
    // Both points are measured from the row's middle: in a row 32 high, `behind` is (3, 16) and
    // `tileCorner` is (8, 8).
    const QPoint tileCorner(8, selected->height() / 2 - 8);
    // Selection swaps the colours: the row is filled with the accent and its tile takes the
    // onAccent colour, while an unselected row's tile keeps the pane's own colour.
    EXPECT_EQ(at(selected, behind), themeColor(theme.resolved().chrome.accent).rgb());
    EXPECT_EQ(at(selected, tileCorner), themeColor(theme.resolved().chrome.onAccent).rgb());
    EXPECT_EQ(at(other, tileCorner), SettingsView::tileColour(SettingsPane::appearance).rgb());
    EXPECT_EQ(selected->accessibleName(), QStringLiteral("Board"));
    EXPECT_FALSE(Icons::image(SettingsView::symbol(SettingsPane::board), QSize(16, 16), Qt::black).isNull());

    // A theme change recolours the selected row and the window's tint.
    const QRgb accentBefore = themeColor(theme.resolved().chrome.accent).rgb();
    // The rows are kept and grabbed again after this, so the new colour has to reach existing
    // widgets. The last check makes sure the accent really changed, as a stale colour would pass
    // otherwise.
    theme.update([](MirvelPreferences& prefs) { prefs.appearance.darkThemeID = QStringLiteral("graphite"); });
    EXPECT_EQ(at(selected, behind), themeColor(theme.resolved().chrome.accent).rgb());
    EXPECT_EQ(view.palette().color(QPalette::Highlight).rgb(), themeColor(theme.resolved().chrome.accent).rgb());
    EXPECT_NE(themeColor(theme.resolved().chrome.accent).rgb(), accentBefore) << "the two themes differ";
}
