#include "CobaltineKit/TerminalHost/TerminalFanout.h"

#include "CobaltineKit/TerminalView/TerminalFonts.h"
#include "CobaltineKit/TerminalHost/TerminalHost.h"
#include "CobaltineKit/Prefs/ThemeCatalog.h"
#include "CobaltineKit/Prefs/ThemeResolver.h"

#include "support/TerminalHosts.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QFontDatabase>

using namespace cobaltine;
using namespace std::chrono_literals;
using testsupport::makeHost;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace {

TerminalAppearance withSize(double size) {
    TerminalAppearance look = TerminalAppearance::standard();
    look.fontSize = size;
    return look;
}

// Counts the looks a host was given, by the grid changes and palette of its view.
struct Watched {
    std::unique_ptr<TerminalHost> host = makeHost();
    int resizes = 0;
    Watched() {
        host->onResize = [this](PTYSize) { ++resizes; };
    }
    double fontSize() const { return host->appearance() ? host->appearance()->fontSize : -1; }
};

class FanoutTest : public ::testing::Test {
protected:
    Watched console;
    Watched preview;
    TerminalFanout fanout{TerminalAppearance::standard(), 120ms};

    void SetUp() override {
        fanout.registerHost(console.host.get(), false);
        fanout.registerHost(preview.host.get(), true);
        console.resizes = 0;
        preview.resizes = 0;
    }
};

}  // namespace

TEST_F(FanoutTest, RegisteringAppliesTheLatestLook) {
    EXPECT_EQ(console.host->appearance(), TerminalAppearance::standard());
    EXPECT_EQ(preview.host->appearance(), TerminalAppearance::standard());
    EXPECT_FALSE(fanout.isSettling());
}

TEST_F(FanoutTest, ColourChangeReachesEveryoneAtOnce) {
    TerminalAppearance look = TerminalAppearance::standard();
    look.palette.background = RGB(0x101010);
    fanout.apply(look);
    EXPECT_EQ(console.host->appearance(), look);
    EXPECT_EQ(preview.host->appearance(), look);
    EXPECT_EQ(fanout.consoleAppearance(), look);
    EXPECT_FALSE(fanout.isSettling());
}

TEST_F(FanoutTest, FontSizeReachesPreviewsAtOnceAndConsolesAfterTheSettle) {
    fanout.apply(withSize(14));
    EXPECT_EQ(preview.fontSize(), 14);
    EXPECT_EQ(console.fontSize(), 12);
    EXPECT_TRUE(fanout.isSettling());
    EXPECT_EQ(fanout.consoleAppearance().fontSize, 12);

    // A console registered while settling starts with the newest look.
    Watched late;
    fanout.registerHost(late.host.get(), false);
    EXPECT_EQ(late.fontSize(), 14);

    ASSERT_TRUE(pumpUntil([&] { return !fanout.isSettling(); }, 5s));
    EXPECT_EQ(console.fontSize(), 14);
    EXPECT_EQ(fanout.consoleAppearance(), withSize(14));
    EXPECT_EQ(console.resizes, 1);
}

TEST_F(FanoutTest, ChangesWithinTheSettleReachConsolesOnce) {
    fanout.apply(withSize(13));
    fanout.apply(withSize(14));
    EXPECT_EQ(preview.fontSize(), 14);
    EXPECT_EQ(preview.resizes, 2);
    ASSERT_TRUE(pumpUntil([&] { return !fanout.isSettling(); }, 5s));
    EXPECT_EQ(console.fontSize(), 14);
    EXPECT_EQ(console.resizes, 1);

    // Back and forth: the second look has the consoles' font, yet waits for the pending settle.
    TerminalAppearance recoloured = withSize(14);
    recoloured.caret = RGB(0x00FF00);
    fanout.apply(withSize(15));
    fanout.apply(recoloured);
    EXPECT_EQ(console.fontSize(), 14);
    EXPECT_NE(console.host->appearance(), recoloured);
    EXPECT_EQ(preview.host->appearance(), recoloured);
    ASSERT_TRUE(pumpUntil([&] { return !fanout.isSettling(); }, 5s));
    EXPECT_EQ(console.host->appearance(), recoloured);
}

TEST_F(FanoutTest, FlushEndsTheSettleAndReleasedHostsDropOut) {
    fanout.apply(withSize(16));
    fanout.flush();
    EXPECT_FALSE(fanout.isSettling());
    EXPECT_EQ(console.fontSize(), 16);

    console.host.reset();
    fanout.apply(withSize(12));  // must not touch the released host
    fanout.flush();
    EXPECT_EQ(preview.fontSize(), 12);
}

TEST(TerminalFanoutLifetime, APendingSettleDiesWithTheFanout) {
    Watched console;
    {
        TerminalFanout fanout(TerminalAppearance::standard(), 20ms);
        fanout.registerHost(console.host.get(), false);
        fanout.apply(withSize(18));
    }
    pumpFor(60ms);
    EXPECT_EQ(console.fontSize(), 12);
}

TEST(TerminalAppearance, FromTheResolvedThemeAndPreferences) {
    const ThemePalette& dark = ThemeCatalog::palette(ThemeCatalog::defaultDarkID, true);
    const ThemePalette& light = ThemeCatalog::palette(ThemeCatalog::defaultLightID, false);
    TerminalPrefs prefs;
    prefs.fontName = QStringLiteral("No Such Font");
    prefs.fontSize = 15;
    prefs.lineSpacing = 1.2;
    prefs.cursor = CursorShape::underline;
    prefs.cursorBlink = false;
    prefs.optionAsMeta = false;
    // A light application whose terminals stay dark.
    const TerminalAppearance look(ResolvedTheme(light, dark), prefs);
    EXPECT_EQ(look.palette, dark.terminal);
    EXPECT_EQ(look.caret, dark.accent);
    EXPECT_EQ(look.selection, RGB(dark.accent.hex, 0.3));
    EXPECT_TRUE(look.isDark);
    EXPECT_EQ(look.fontName, prefs.fontName);
    EXPECT_EQ(look.cursorStyle(), TerminalCursorStyle::steadyUnderline);
    EXPECT_FALSE(look.optionAsMeta);

    // A missing family falls back to the default font, as an absent one does.
    EXPECT_EQ(look.font().family(), TerminalFonts::defaultFont(15).family());
    EXPECT_EQ(look.font().pointSizeF(), 15);
    ASSERT_TRUE(TerminalFonts::isInstalled(TerminalFonts::defaultFamily));
    EXPECT_EQ(TerminalAppearance::standard().font().family(), TerminalFonts::defaultFamily);

    const TerminalAppearance& standard = TerminalAppearance::standard();
    EXPECT_EQ(standard.caret, RGB(0x9B6FD6));
    EXPECT_EQ(standard.selection, RGB(0x9B6FD6, 0.3));
    EXPECT_EQ(standard.fontSize, 12);
    EXPECT_FALSE(standard.fontName);
    EXPECT_EQ(standard.cursorStyle(), TerminalCursorStyle::blinkingBlock);

    struct Case {
        CursorShape shape;
        bool blink;
        TerminalCursorStyle style;
    };
    for (const Case& c : {Case{CursorShape::block, false, TerminalCursorStyle::steadyBlock},
                          Case{CursorShape::bar, true, TerminalCursorStyle::blinkingBar},
                          Case{CursorShape::bar, false, TerminalCursorStyle::steadyBar},
                          Case{CursorShape::underline, true, TerminalCursorStyle::blinkingUnderline}}) {
        TerminalAppearance l = standard;
        l.cursor = c.shape;
        l.cursorBlink = c.blink;
        EXPECT_EQ(l.cursorStyle(), c.style);
    }

    TerminalAppearance named = standard;
    named.fontName = QString();
    EXPECT_TRUE(standard.regrids(named));
    TerminalAppearance spaced = standard;
    spaced.lineSpacing = 1.1;
    EXPECT_TRUE(standard.regrids(spaced));
    TerminalAppearance keys = standard;
    keys.optionAsMeta = false;
    keys.caret = RGB(0x112233);
    EXPECT_FALSE(standard.regrids(keys));
}

TEST(TerminalFonts, OffersFixedPitchRegularFamiliesOncePerNameSorted) {
    const QList<TerminalFontChoice> fonts = TerminalFonts::available();
    ASSERT_FALSE(fonts.isEmpty());
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const TerminalFontChoice& f) {
        return f.postScriptName == TerminalFonts::defaultFamily;
    }));
    QStringList names;
    for (const TerminalFontChoice& f : fonts) {
        EXPECT_TRUE(QFontDatabase::isFixedPitch(f.postScriptName)) << f.postScriptName.toStdString();
        names << f.displayName.toLower();
    }
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());

    // Duplicates keep the first; proportional and unknown families are never offered.
    const QList<TerminalFontChoice> chosen = TerminalFonts::choose(
        {TerminalFonts::defaultFamily, QStringLiteral("No Such Family"), TerminalFonts::defaultFamily});
    EXPECT_EQ(chosen, (QList<TerminalFontChoice>{{TerminalFonts::defaultFamily, TerminalFonts::defaultFamily}}));
}
