/*
 * Checks the font list from two sides: what available() returns, tested by rules because the names
 * may differ between machines, and what choose() makes of a fixed list of names, tested for an
 * exact result.
 */
#include "CobaltineKit/TerminalView/TerminalFonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QSet>

#include <algorithm>

using namespace cobaltine;

TEST(TerminalFonts, OffersFixedPitchRegularFamiliesOncePerNameSorted) {
    const QList<TerminalFontChoice> fonts = TerminalFonts::available();
    ASSERT_FALSE(fonts.isEmpty());
    EXPECT_TRUE(std::any_of(fonts.begin(), fonts.end(), [](const TerminalFontChoice& f) {
        return f.postScriptName == TerminalFonts::defaultFamily;
    }));
    QStringList names;
    for (const TerminalFontChoice& f : fonts) {
        EXPECT_TRUE(QFontDatabase::isFixedPitch(f.postScriptName)) << f.postScriptName.toStdString();
        // Lower-cased so that order and uniqueness are both judged without regard to case: two
        // names differing only in capitals would shrink the set below.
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
