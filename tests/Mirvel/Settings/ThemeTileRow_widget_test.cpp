/*
 * Shows a row of dark and a row of light theme tiles in one window, both tied to a single theme
 * store over a temporary preferences file. Each row is bound to its own preference field, so a
 * change travels from a click or a store update through that field to the tiles' selection, and
 * the tests check that one row leaves the other alone. Other tests grab tiles as images and
 * compare single pixels with palette colours. The name-wrapping test needs neither window nor
 * store.
 */
#include "Mirvel/Settings/ThemeTileRow.h"

#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/ThemeTileView.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace cobaltine;
using mirvel::ThemeStore;
using mirvel::ThemeTileRow;
using mirvel::ThemeTileView;

namespace {

// Compares each colour channel on its own and ignores alpha. With the default tolerance, red 200
// matches 203 but not 204.
bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// A widget without an accessible interface counts as unchecked.
bool accessibleChecked(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face && face->state().checked;
}

// The order of the members matters: each initialiser uses the ones above it, from folder to path
// to defaults to store to rows. Destruction runs backwards, so the window and the rows it owns go
// before the store they are bound to.
class TileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("preferences.json"));
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(path);
    // The click test expects the resolved theme to be the dark choice under this fixed answer.
    ThemeStore theme{defaults, [] { return true; }};
    QWidget window;
    ThemeTileRow* dark = new ThemeTileRow(
        ThemeCatalog::dark(), theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::darkThemeID), theme);
    ThemeTileRow* light = new ThemeTileRow(
        ThemeCatalog::light(), theme.binding(&MirvelPreferences::appearance, &AppearancePrefs::lightThemeID), theme);

    // Adding the rows to the window's layout makes the window their parent, which then deletes
    // them. If the window is never exposed, the fatal assertion keeps the test body from running.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(dark);
        layout->addWidget(light);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Returns a list rather than one id, so that no selection or a double selection shows up in
    // the comparison.
    QStringList selected(const ThemeTileRow* row) const {
        QStringList ids;
        for (const ThemeTileView* tile : row->tiles())
            if (tile->isSelected()) ids << tile->themePalette().id;
        return ids;
    }
    // Searches the whole window by object name, so it finds tiles of either row; null when no tile
    // has that id.
    ThemeTileView* tile(const QString& id) {
        return window.findChild<ThemeTileView*>(QStringLiteral("theme-tile-") + id);
    }
};

}  // namespace

TEST_F(TileTest, EachTileIsFoundByItsIdAndNamedForAccessibility) {
    ASSERT_EQ(dark->tiles().size(), qsizetype(ThemeCatalog::dark().size()));
    for (const ThemePalette& palette : ThemeCatalog::all()) {
        ThemeTileView* found = tile(palette.id);
        ASSERT_NE(found, nullptr) << palette.id.toStdString();
        EXPECT_EQ(found->accessibleName(), palette.name) << palette.id.toStdString();
        EXPECT_EQ(found->size(), QSize(80, 80)) << palette.id.toStdString();
    }
    EXPECT_EQ(selected(dark), QStringList{ThemeCatalog::defaultDarkID});
    EXPECT_EQ(selected(light), QStringList{ThemeCatalog::defaultLightID});
    EXPECT_TRUE(accessibleChecked(tile(ThemeCatalog::defaultDarkID)));
    EXPECT_FALSE(accessibleChecked(tile(QStringLiteral("graphite"))));
}

TEST_F(TileTest, ARowWhoseSelectionMatchesNoIdShowsNoRing) {
    theme.update([](MirvelPreferences& p) { p.appearance.darkThemeID = QStringLiteral("no-such-theme"); });
    EXPECT_TRUE(selected(dark).isEmpty());
    struct Case {
        const char* name;
        QString id;
        bool ring;
    };
    const std::vector<Case> cases = {
        {"unselected dark tile", QStringLiteral("graphite"), false},
        {"selected light tile", ThemeCatalog::defaultLightID, true},
    };
    // Read after the update above, because the resolved theme can change with the dark choice.
    const QColor accent = mirvel::themeColor(theme.resolved().chrome.accent);
    for (const Case& c : cases) {
        const QImage image = tile(c.id)->grab().toImage();
        // The selected light tile is the control: it shows that this pixel near the left edge does
        // take the accent colour when a ring is drawn.
        EXPECT_EQ(near(image.pixelColor(1, 26), accent), c.ring) << c.name;
    }
}

TEST_F(TileTest, ClickingATileSetsTheThemeThroughTheStore) {
    QTest::mouseClick(tile(QStringLiteral("graphite")), Qt::LeftButton);
    EXPECT_EQ(theme.prefs().appearance.darkThemeID, QStringLiteral("graphite"));
    EXPECT_EQ(selected(dark), QStringList{QStringLiteral("graphite")});
    EXPECT_EQ(theme.resolved().chrome.id, QStringLiteral("graphite"));
    // Opens the path again instead of asking the store, so the click must have reached the
    // preferences without a separate save step here.
    EXPECT_EQ(MirvelPreferences::load(*UserDefaults::open(path)).appearance.darkThemeID, QStringLiteral("graphite"));

    // The light row keeps its own selection.
    QTest::mouseClick(tile(QStringLiteral("paper")), Qt::LeftButton);
    EXPECT_EQ(selected(light), QStringList{QStringLiteral("paper")});
    EXPECT_EQ(selected(dark), QStringList{QStringLiteral("graphite")});
    EXPECT_EQ(theme.prefs().appearance.darkThemeID, QStringLiteral("graphite"));
    EXPECT_EQ(theme.prefs().appearance.lightThemeID, QStringLiteral("paper"));
}

TEST_F(TileTest, ARenderedTileShowsItsOwnPalette) {
    for (const ThemePalette& palette : ThemeCatalog::all()) {
        const QImage image = tile(palette.id)->grab().toImage();
        const QPoint origin = ThemeTileView::previewOrigin();
        // The sample points are offsets from the preview's origin and must move with the drawing
        // if its layout changes.
        EXPECT_TRUE(near(image.pixelColor(origin + QPoint(60, 32)), mirvel::themeColor(palette.card)))
            << palette.id.toStdString() << " card";
        EXPECT_TRUE(near(image.pixelColor(origin + QPoint(3, 30)), mirvel::themeColor(palette.canvas)))
            << palette.id.toStdString() << " canvas";
        EXPECT_TRUE(near(image.pixelColor(origin + QPoint(20, 16)), mirvel::themeColor(palette.accent)))
            << palette.id.toStdString() << " accent bar";
    }
}

TEST(ThemeTileView, LongNamesWrapToTwoLinesAtMost) {
    QFont font;
    font.setPixelSize(10);
    struct Case {
        const char* name;
        QString text;
        int lines;
        bool cut;
    };
    const std::vector<Case> cases = {
        {"short", QStringLiteral("Paper"), 1, false},
        {"two lines", QStringLiteral("Quite Long Theme Name"), 2, false},
        {"very long", QStringLiteral("An extremely long theme name that never fits in two lines"), 2, true},
    };
    for (const Case& c : cases) {
        const QStringList lines = ThemeTileView::nameLines(c.text, font, ThemeTileView::tileWidth);
        EXPECT_EQ(lines.size(), c.lines) << c.name;
        // Joining the lines puts the end of the last one at the end of the string, where an
        // ellipsis is expected only if text was dropped.
        EXPECT_EQ(lines.join(QLatin1Char(' ')).endsWith(QChar(0x2026)), c.cut) << c.name;
    }
}
