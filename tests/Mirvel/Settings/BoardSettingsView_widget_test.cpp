/*
 * Checks the board settings pane, the rounding of its percentage text and the drawing of its
 * background chips. Controls write through the theme store into preferences on disk, and a change
 * made in the store comes back to the slider, its text and the chips' colours. The drawing tests
 * need no pane: they check the sample geometry first and then the pixels painted from it.
 */
#include "Mirvel/Settings/BoardSettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/BackgroundChip.h"
#include "Mirvel/Settings/SettingsToggle.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>

using namespace cobaltine;
using namespace mirvel;

namespace {

class BoardPaneTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    // The desktop is fixed as dark, so a colour change in these tests has to come from a
    // preference.
    ThemeStore theme{defaults, [] { return true; }};
    BoardSettingsView pane{theme};

    // Finds a row by its visible title and gives null when none matches, so a renamed title shows
    // up as a null row. The pane offers no direct accessor for these rows here.
    SettingsToggle* boardToggle(const QString& title) {
        for (auto* row : pane.findChildren<SettingsToggle*>())
            if (row->titleLabel()->text() == title) return row;
        return nullptr;
    }
    // The pickers are told apart by their accessible name, which therefore has to stay unique
    // within the pane.
    SegmentedPicker* boardPicker(const QString& label) {
        for (auto* picker : pane.findChildren<SegmentedPicker*>())
            if (picker->accessibleName() == label) return picker;
        return nullptr;
    }
};

}  // namespace

TEST_F(BoardPaneTest, AFirstLaunchShowsTheDefaults) {
    EXPECT_TRUE(pane.chip(BoardBackground::dots)->isSelected());
    EXPECT_FALSE(pane.chip(BoardBackground::grid)->isSelected());
    EXPECT_FALSE(pane.chip(BoardBackground::plain)->isSelected());
    EXPECT_EQ(pane.chip(BoardBackground::grid)->objectName(), QStringLiteral("board-background-grid"));
    ASSERT_NE(boardToggle(QStringLiteral("Snap cards to grid")), nullptr);
    EXPECT_TRUE(boardToggle(QStringLiteral("Snap cards to grid"))->isOn());
    EXPECT_FALSE(boardToggle(QStringLiteral("Card shadows"))->isOn());
    EXPECT_FALSE(boardToggle(QStringLiteral("Dim idle cards"))->isOn());
    ASSERT_NE(boardPicker(QStringLiteral("New card size")), nullptr);
    EXPECT_EQ(boardPicker(QStringLiteral("New card size"))->current(), int(CardSizePreset::medium));
    EXPECT_EQ(boardPicker(QStringLiteral("Card corners"))->current(), int(CardCorners::rounded));
    EXPECT_EQ(pane.transparencyText()->text(), QStringLiteral("0%"));
    EXPECT_EQ(pane.transparencySlider()->value(), 0);
}

TEST_F(BoardPaneTest, EveryControlWritesItsPreferenceAndTheSelectedChipWritesNothing) {
    // Counts changes in the preferences, so that a click on the chip already selected can be shown
    // to store nothing.
    QSignalSpy writes(defaults.get(), &UserDefaults::changed);
    pane.chip(BoardBackground::dots)->click();
    EXPECT_EQ(writes.count(), 0) << "the chip already chosen";
    pane.chip(BoardBackground::grid)->click();
    EXPECT_EQ(theme.prefs().board.background, BoardBackground::grid);
    EXPECT_TRUE(pane.chip(BoardBackground::grid)->isSelected());
    EXPECT_FALSE(pane.chip(BoardBackground::dots)->isSelected());

    boardPicker(QStringLiteral("New card size"))->segment(int(CardSizePreset::large))->click();
    EXPECT_EQ(theme.prefs().board.cardSize, CardSizePreset::large);
    boardPicker(QStringLiteral("Card corners"))->segment(int(CardCorners::square))->click();
    EXPECT_EQ(theme.prefs().board.corners, CardCorners::square);
    boardToggle(QStringLiteral("Dim idle cards"))->switchButton()->click();
    EXPECT_TRUE(theme.prefs().board.dimIdleCards);
    // The size is stored as a word and not as the enum's number, so reordering the enum would not
    // change the meaning of saved files.
    EXPECT_EQ(defaults->get<QString>(QString::fromLatin1(MirvelPreferences::Key::cardSize)), QStringLiteral("large"));
}

TEST_F(BoardPaneTest, TheSliderStopsAtHalfAndTheTextFollowsAWriteFromAnywhere) {
    // QSlider clamps a value beyond its maximum, so asking for 100 more lands on the maximum,
    // which stands for a transparency of 0.5.
    pane.transparencySlider()->setValue(pane.transparencySlider()->maximum() + 100);
    EXPECT_DOUBLE_EQ(theme.prefs().board.transparency, 0.5);
    EXPECT_EQ(pane.transparencyText()->text(), QStringLiteral("50%"));
    // The variant's type is checked as well as its value, because a number saved as another type
    // would not be held as a double.
    const auto stored = defaults->value(QString::fromLatin1(MirvelPreferences::Key::transparency));
    ASSERT_TRUE(stored && std::holds_alternative<double>(*stored)) << "stored as a double";

    theme.update([](MirvelPreferences& prefs) { prefs.board.transparency = 0.125; });
    EXPECT_EQ(pane.transparencyText()->text(), QStringLiteral("13%"));
    // The slider counts in thousandths: 0.125 is position 125. The text has whole percentages, so
    // 12.5 reads 13% while the slider keeps the exact value.
    EXPECT_EQ(pane.transparencySlider()->value(), 125);
}

TEST(BoardPanePercent, WholePercentagesWithHalvesAwayFromZero) {
    struct Case {
        const char* name;
        double value;
        const char* text;
    };
    // 0.004 is 0.4 percent and goes down to 0%, while 0.125 is 12.5 percent and goes up to 13%.
    // Rounding halves to the even number would give 12%.
    const Case cases[] = {
        {"none", 0, "0%"},        {"below a half", 0.004, "0%"}, {"a half up", 0.125, "13%"},
        {"quarter", 0.25, "25%"}, {"largest", 0.5, "50%"},
    };
    for (const Case& c : cases) EXPECT_EQ(BoardSettingsView::percentText(c.value), QLatin1String(c.text)) << c.name;
}

TEST(BackgroundChipDrawing, TheSamplesOfA44By30Preview) {
    const QList<QPointF> dots = BackgroundChip::dotCentres(BackgroundChip::previewSize);
    // Six columns and four rows with a spacing of 7: x runs 4, 11, 18, 25, 32, 39 and y runs 4,
    // 11, 18, 25. The next ones, 46 and 32, would fall outside 44 by 30.
    EXPECT_EQ(dots.size(), 6 * 4);
    EXPECT_EQ(dots.first(), QPointF(4, 4));
    EXPECT_EQ(dots.last(), QPointF(39, 25));
    const QList<QLineF> lines = BackgroundChip::gridLines(BackgroundChip::previewSize);
    // Vertical lines come first, at x 4, 12, 20, 28 and 36, then horizontal ones at y 4, 12, 20
    // and 28. The next vertical would be at 44, on the edge, and is left out. The size is asserted
    // because the checks below index up to 8.
    ASSERT_EQ(lines.size(), 5 + 4);
    EXPECT_EQ(lines[0], QLineF(4, 0, 4, 30));
    EXPECT_EQ(lines[4], QLineF(36, 0, 36, 30));
    EXPECT_EQ(lines[5], QLineF(0, 4, 44, 4));
    EXPECT_EQ(lines[8], QLineF(0, 28, 44, 28));

    // Drawn: a dot's centre takes the dot colour, the plain sample none anywhere.
    struct Case {
        const char* name;
        BoardBackground kind;
        QPoint probe;
        bool dotColour;
    };
    // The probes are in preview units. (7, 7) lies between the dots at 4 and 11, (4, 12) is where
    // the first vertical line meets the second horizontal one, and the plain sample is probed
    // where the dots sample has a dot.
    const Case cases[] = {
        {"dot centre", BoardBackground::dots, {4, 4}, true},
        {"between dots", BoardBackground::dots, {7, 7}, false},
        {"grid crossing", BoardBackground::grid, {4, 12}, true},
        {"plain", BoardBackground::plain, {4, 4}, false},
    };
    for (const Case& c : cases) {
        // Painted at four times the size, 176 by 120 pixels, so small marks cover more pixels.
        // QImage leaves its pixels uninitialised, so the preview has to paint its own background.
        QImage image(BackgroundChip::previewSize.toSize() * 4, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        painter.scale(4, 4);
        BackgroundChip::paintPreview(painter, c.kind, BackgroundChip::previewSize, Qt::black, Qt::white);
        // Painting is finished before the pixels are read.
        painter.end();
        // The probe is scaled like the painter, so (4, 4) becomes pixel (16, 16). With a black
        // canvas and white marks, a lightness above 128 means the mark's colour.
        const QColor at = image.pixelColor(c.probe * 4);
        EXPECT_EQ(at.lightness() > 128, c.dotColour) << c.name;
    }
}

TEST_F(BoardPaneTest, ChipsRedrawInTheNewPalette) {
    // The plain chip has no dots or lines, so a pixel in its preview shows the canvas colour
    // alone.
    BackgroundChip* chip = pane.chip(BoardBackground::plain);
    // No layout has run on the pane, so the chip is given its size before it is grabbed.
    chip->resize(chip->sizeHint());
    // The last term, 15, is half the preview's height of 30, which puts the probe at y 19.
    const QPoint middle(chip->width() / 2, 3 + 1 + 15);
    const QColor darkCanvas = chip->grab().toImage().pixelColor(middle);
    // rgb() compares eight bits per channel and ignores alpha, so precision lost in the grabbed
    // image does not matter.
    EXPECT_EQ(darkCanvas.rgb(), themeColor(theme.resolved().chrome.canvas).rgb());
    theme.update([](MirvelPreferences& prefs) { prefs.appearance.mode = AppearanceMode::light; });
    const QColor lightCanvas = chip->grab().toImage().pixelColor(middle);
    EXPECT_EQ(lightCanvas.rgb(), themeColor(theme.resolved().chrome.canvas).rgb());
    // Guards the test itself: if both palettes had the same canvas, the two checks above would
    // pass without a redraw.
    EXPECT_NE(lightCanvas, darkCanvas);
}
