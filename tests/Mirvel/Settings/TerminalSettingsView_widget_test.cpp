/*
 * Checks the Terminal pane of the settings and its live preview. Static helpers are tested on
 * plain values, then the controls are operated and the store is read, and last the preview's text,
 * size and colours are compared with the look the store gives. Changes go from a control to the
 * ThemeStore and from there to the preview at once and to ordinary consoles after a delay. Fonts
 * are loaded when the pane is shown or loadFonts is called, so tests of the picker need one of the
 * two first.
 */
#include "Mirvel/Settings/TerminalSettingsView.h"

#include "CobaltineKit/Prefs/UserDefaults.h"
#include "CobaltineKit/Terminal/TerminalEngine.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "Mirvel/AppModel/ThemeStore.h"
#include "Mirvel/Settings/TerminalPreviewView.h"
#include "Mirvel/Widgets/ThemeColor.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include <cmath>

using namespace cobaltine;
using namespace mirvel;
using namespace std::chrono_literals;

namespace {

class TerminalPaneTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::shared_ptr<UserDefaults> defaults = UserDefaults::open(dir.filePath(QStringLiteral("prefs.json")));
    ThemeStore theme{defaults, [] { return true; }};

    void storeFont(std::optional<QString> family) {
        // nullopt stands for the default font. The change goes through the store, the same route
        // the picker's choices take.
        theme.update([&](MirvelPreferences& prefs) { prefs.terminal.fontName = std::move(family); });
    }
    static QStringList entries(const QComboBox* picker) {
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
        return texts;
    }
};

// The second entry has different family and display names, so a test can tell which of the two is
// matched.
const QList<TerminalFontChoice> kTwoFonts{{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("DejaVu Sans Mono")},
                                          {QStringLiteral("Mono Family"), QStringLiteral("Mono Display")}};

}  // namespace

TEST(TerminalPaneFonts, AStoredFamilyIsMissingOnlyAgainstALoadedListWithoutIt) {
    struct Case {
        const char* name;
        QList<TerminalFontChoice> fonts;
        std::optional<QString> stored;
        std::optional<QString> missing;
    };
    // An empty list means not loaded yet, so no font is reported missing. Once there is a list,
    // the stored name must equal a family name: "Mono Family" is found, while "Mono Display"
    // counts as missing.
    const Case cases[] = {
        {"list not loaded", {}, QStringLiteral("Gone Mono"), std::nullopt},
        {"default font", kTwoFonts, std::nullopt, std::nullopt},
        {"installed", kTwoFonts, QStringLiteral("Mono Family"), std::nullopt},
        {"a display name does not count", kTwoFonts, QStringLiteral("Mono Display"), QStringLiteral("Mono Display")},
        {"a macOS name", kTwoFonts, QStringLiteral("JetBrainsMono-Regular"), QStringLiteral("JetBrainsMono-Regular")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalSettingsView::missingFontName(c.fonts, c.stored), c.missing) << c.name;
}

TEST(TerminalPaneTexts, SpacingAndScrollbackRead) {
    EXPECT_EQ(TerminalSettingsView::lineSpacingText(1.0), QStringLiteral("1.00×"));
    EXPECT_EQ(TerminalSettingsView::lineSpacingText(1.6), QStringLiteral("1.60×"));
    EXPECT_EQ(TerminalSettingsView::lineSpacingText(1.05), QStringLiteral("1.05×"));
    const QLocale before;
    // The thousands separator comes from the default locale, so it is fixed for these two checks
    // and put back afterwards, as the setting applies to the whole process.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(TerminalSettingsView::scrollbackText(10000), QStringLiteral("10,000 lines"));
    EXPECT_EQ(TerminalSettingsView::scrollbackText(1000), QStringLiteral("1,000 lines"));
    QLocale::setDefault(before);
}

TEST_F(TerminalPaneTest, TheFontPickerOffersTheDefaultTheMissingAndTheLoadedFamilies) {
    // Stored before the pane is made, so the picker has to deal with an unavailable family from
    // the beginning.
    storeFont(QStringLiteral("JetBrainsMono-Regular"));
    TerminalSettingsView pane(theme);
    EXPECT_TRUE(pane.fonts().isEmpty()) << "read when shown, not when made";
    EXPECT_EQ(entries(pane.fontPicker()), QStringList{TerminalSettingsView::defaultFontEntry})
        << "nothing is flagged before the list has loaded";

    pane.loadFonts();
    ASSERT_FALSE(pane.fonts().isEmpty()) << "the machine has fixed-pitch fonts";
    QComboBox* picker = pane.fontPicker();
    EXPECT_EQ(picker->itemText(1), QStringLiteral("JetBrainsMono-Regular (missing)"));
    EXPECT_EQ(picker->currentIndex(), 1);
    // Two entries are added to the loaded fonts: the default at index 0 and the missing family at
    // index 1. With 7 fonts the picker holds 9.
    EXPECT_EQ(picker->count(), pane.fonts().size() + 2);

    // Emitting the signal acts as a person's pick, since setting the index from code does not send
    // it. It does not move the picker by itself, so the text checked at the end shows that the
    // pane brought the picker in line.
    picker->activated(0);
    EXPECT_EQ(theme.prefs().terminal.fontName, std::nullopt);
    EXPECT_EQ(entries(picker).filter(QStringLiteral("(missing)")).size(), 0) << "gone once another is picked";
    const TerminalFontChoice& last = pane.fonts().last();
    picker->activated(picker->count() - 1);
    EXPECT_EQ(theme.prefs().terminal.fontName, last.postScriptName);
    EXPECT_EQ(defaults->get<QString>(QString::fromLatin1(MirvelPreferences::Key::fontName)), last.postScriptName);
    EXPECT_EQ(picker->currentText(), last.displayName);
}

TEST_F(TerminalPaneTest, ShowingThePaneLoadsTheFonts) {
    TerminalSettingsView pane(theme);
    pane.show();
    // Loading finishes only as events are handled, so the loop has to run. Nothing is missing
    // here, which leaves the default as the one extra entry.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !pane.fonts().isEmpty(); }));
    EXPECT_EQ(pane.fontPicker()->count(), pane.fonts().size() + 1);
}

TEST_F(TerminalPaneTest, TheControlsWriteTheirPreferencesWithinTheirRanges) {
    TerminalSettingsView pane(theme);
    QSpinBox* size = pane.sizeStepper();
    EXPECT_EQ(size->text(), QStringLiteral("12 pt"));
    // Values out of range are held at the nearest limit: 30 becomes 24 and 1 becomes 9, and a step
    // up from 24 changes nothing.
    size->setValue(30);
    EXPECT_EQ(theme.prefs().terminal.fontSize, 24);
    EXPECT_EQ(size->text(), QStringLiteral("24 pt"));
    size->stepUp();
    EXPECT_EQ(theme.prefs().terminal.fontSize, 24);
    size->setValue(1);
    EXPECT_EQ(theme.prefs().terminal.fontSize, 9);

    pane.lineSpacingSlider()->setValue(pane.lineSpacingSlider()->maximum());
    EXPECT_DOUBLE_EQ(theme.prefs().terminal.lineSpacing, 1.6);
    EXPECT_EQ(pane.lineSpacingLabel()->text(), QStringLiteral("1.60×"));
    // The slider counts in hundredths, so 112 stands for 1.12, which is rounded to the nearest
    // step, 1.10.
    pane.lineSpacingSlider()->setValue(112);
    EXPECT_DOUBLE_EQ(theme.prefs().terminal.lineSpacing, 1.1) << "steps of 0.05";

    QComboBox* scrollback = pane.scrollbackPicker();
    EXPECT_EQ(scrollback->count(), 5);
    EXPECT_EQ(scrollback->currentData().toLongLong(), 10000);
    // Index 4 is the last of the five choices. The signal is emitted directly, as with the font
    // picker.
    scrollback->activated(4);
    EXPECT_EQ(theme.prefs().terminal.scrollback, 100000);

    theme.update([](MirvelPreferences& prefs) { prefs.terminal.fontSize = 17; });
    EXPECT_EQ(size->text(), QStringLiteral("17 pt")) << "follows a change made elsewhere";
}

TEST_F(TerminalPaneTest, ThePreviewShowsTheSampleAndTakesNoInput) {
    EXPECT_EQ(TerminalPreviewView::sample().size(), 162);
    EXPECT_TRUE(TerminalPreviewView::sample().endsWith("\xe2\x9d\xaf "));
    TerminalPreviewView preview(theme);
    EXPECT_EQ(theme.terminals().liveHosts(true), 1);
    TerminalView* view = preview.host().view();
    // The sample may reach the screen only while events run, so the text is awaited before the
    // screen is copied for the other checks.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return view->engine().screenText().contains(QStringLiteral("12 passed")); }));
    const QString screen = view->engine().screenText();
    EXPECT_TRUE(screen.contains(QStringLiteral("\u2733 fix the login test"))) << screen.toStdString();
    EXPECT_TRUE(screen.contains(QStringLiteral("\u23fa Update(src/auth.ts)"))) << screen.toStdString();
    // Neither handler is set, so typed keys and size changes have no receiver.
    EXPECT_FALSE(preview.host().onInput) << "typing goes nowhere";
    EXPECT_FALSE(preview.host().onResize);
    EXPECT_EQ(preview.accessibleName(), QStringLiteral("Terminal preview"));
}

TEST_F(TerminalPaneTest, ThePreviewFollowsAtOnceWhileConsolesWaitForTheSettle) {
    TerminalPreviewView preview(theme);
    const std::unique_ptr<TerminalHost> console = theme.makeTerminalHost();
    // Holds the preview's height in pixels, not a number of rows.
    const int rowsBefore = preview.height();
    theme.update([](MirvelPreferences& prefs) { prefs.terminal.fontSize = 18; });
    // These checks must come before events are pumped. At this point the preview already has 18
    // while the console still has 12, which is the difference under test.
    EXPECT_EQ(preview.host().appearance()->fontSize, 18) << "the preview at once";
    EXPECT_EQ(preview.host().view()->terminalFont().pointSizeF(), 18);
    EXPECT_EQ(console->appearance()->fontSize, 12) << "the console after the settle";
    EXPECT_GT(preview.height(), rowsBefore);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return console->appearance()->fontSize == 18; }));
}

TEST_F(TerminalPaneTest, ThePreviewIsSizedForOneToSixWholeRows) {
    struct Case {
        const char* name;
        double size;
        double spacing;
    };
    const Case cases[] = {{"default", 12, 1.0}, {"large", 24, 1.0}, {"large and wide", 24, 1.6}, {"small", 9, 1.3}};
    for (const Case& c : cases) {
        // A copy of the store's look is changed, so the cases affect neither the store nor each
        // other.
        TerminalAppearance look = theme.terminalLook();
        look.fontSize = c.size;
        look.lineSpacing = c.spacing;
        const QFontMetricsF metrics(look.font());
        // A row's height is rounded up to whole pixels after the spacing is applied, and the
        // preview has to use the same rounding for the remainder below to be 0.
        const int line = int(std::ceil((metrics.ascent() + metrics.descent() + metrics.leading()) * c.spacing));
        const int rows = (TerminalPreviewView::terminalHeight(look) - 2) / line;
        EXPECT_EQ((TerminalPreviewView::terminalHeight(look) - 2) % line, 0) << c.name;
        // As many rows as fit into 300 pixels, but at least 1 and at most 6. A line of 14 gives 6
        // rows and a height of 86, with the 2 extra pixels; a line of 61 gives 4.
        EXPECT_EQ(rows, std::clamp(300 / line, 1, 6)) << c.name;
        EXPECT_LE(rows, 6) << c.name;
    }
    // A line taller than 50 leaves room for five rows or fewer.
    TerminalAppearance tall = theme.terminalLook();
    tall.fontSize = 40;
    tall.lineSpacing = 1.6;
    const QFontMetricsF tallMetrics(tall.font());
    const int tallLine = int(std::ceil((tallMetrics.ascent() + tallMetrics.descent() + tallMetrics.leading()) * 1.6));
    // The limit of five rests on this: 300 divided by 51 is 5, while a line of 50 would still
    // allow six rows.
    ASSERT_GT(tallLine, 50);
    EXPECT_LE((TerminalPreviewView::terminalHeight(tall) - 2) / tallLine, 5);
}

TEST_F(TerminalPaneTest, ThePreviewBackgroundFollowsTheTerminalPalette) {
    theme.update([](MirvelPreferences& prefs) {
        // A light window with dark terminals makes the two palettes differ, so a preview painted
        // in the window's colours would be noticed.
        prefs.appearance.mode = AppearanceMode::light;
        prefs.appearance.keepTerminalsDark = true;
    });
    TerminalPreviewView preview(theme);
    preview.resize(400, preview.height());
    // Despite the name, the sampled point is at half height, 4 pixels in from the left edge.
    const QColor corner = preview.grab().toImage().pixelColor(4, preview.height() / 2);
    EXPECT_EQ(corner.rgb(), themeColor(theme.resolved().terminal().background).rgb());
    EXPECT_TRUE(theme.resolved().terminalSource.isDark);
    EXPECT_EQ(preview.host().appearance()->palette.background, theme.resolved().terminal().background);
}
