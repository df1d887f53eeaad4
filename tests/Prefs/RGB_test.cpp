/*
 * Checks the RGB value type: text form, equality and hashing, channels scaled to 0..1, and
 * contrast.
 */
#include "CobaltineKit/Prefs/RGB.h"

#include <gtest/gtest.h>

#include <QHash>

using namespace cobaltine;

TEST(RGB, TextFormHasSixLowerCaseDigitsAndAlphaOnlyBelowOne) {
    struct Case {
        quint32 hex;
        double alpha;
        const char* text;
    };
    // Alpha is tested against 1 before it is rounded to two decimals, so 0.999 still prints, as
    // @1.00.
    const Case cases[] = {
        {0x0E7F8C, 1.0, "#0e7f8c"},        {0x0E7F8C, 0.3, "#0e7f8c@0.30"}, {0x000000, 0.0, "#000000@0.00"},
        {0xFFFFFF, 0.999, "#ffffff@1.00"}, {0xFF123456, 1.0, "#123456"},  // the top byte is dropped
    };
    for (const Case& c : cases) EXPECT_EQ(RGB(c.hex, c.alpha).description(), QString::fromLatin1(c.text)) << c.text;
}

TEST(RGB, EqualityHashAndAlpha) {
    const RGB base(0x336699);
    EXPECT_EQ(base.alpha, 1.0);
    EXPECT_EQ(base.withAlpha(0.5), RGB(0x336699, 0.5));
    EXPECT_NE(base.withAlpha(0.5), base);
    EXPECT_NE(RGB(0x336698), base);
    QHash<RGB, int> set;
    set.insert(base, 1);
    // Equal to `base`, so it replaces that entry, while the differing alpha below makes a new one:
    // three inserts leave two.
    set.insert(RGB(0x336699, 1.0), 2);
    set.insert(base.withAlpha(0.3), 3);
    EXPECT_EQ(set.size(), 2);
    EXPECT_DOUBLE_EQ(RGB(0xFF8000).red(), 1.0);
    EXPECT_DOUBLE_EQ(RGB(0xFF8000).green(), 128.0 / 255.0);
    EXPECT_DOUBLE_EQ(RGB(0xFF8000).blue(), 0.0);
}

TEST(RGB, ContrastFollowsWcagAndIgnoresAlpha) {
    // The ratio is (lighter + 0.05) / (darker + 0.05), so white against black gives 1.05 / 0.05 =
    // 21, in either order.
    EXPECT_DOUBLE_EQ(RGB(0xFFFFFF).contrast(RGB(0x000000)), 21.0);
    EXPECT_DOUBLE_EQ(RGB(0x000000, 0.2).contrast(RGB(0xFFFFFF, 0.7)), 21.0);
    EXPECT_DOUBLE_EQ(RGB(0x7227B8).contrast(RGB(0x7227B8, 0.1)), 1.0);
    EXPECT_NEAR(RGB(0x808080).luminance(), 0.2158605, 1e-6);                // past the linear segment
    EXPECT_NEAR(RGB(0x0A0A0A).luminance(), (10.0 / 255.0) / 12.92, 1e-12);  // inside it
    EXPECT_NEAR(RGB(0xFF0000).luminance(), 0.2126, 1e-12);
}
