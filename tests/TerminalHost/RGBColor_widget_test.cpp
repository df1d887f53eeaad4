/*
 * Runs one table of theme colours through both conversions: the QColor one carries the opacity
 * over as alpha, held to 0–255, and the terminal one drops it and is opaque for each row.
 */
#include "CobaltineKit/TerminalHost/RGBColor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cobaltine;

TEST(RGBColor, ThemeColoursKeepTheirBytesAndTheirOpacity) {
    struct Case {
        const char* name;
        RGB colour;
        QColor expected;
    };
    // An opacity of 0.3 gives 0.3 × 255 = 76.5, rounded up to alpha 77; NaN yields 255, not 0.
    const Case cases[] = {
        {"opaque", RGB(0x123456), QColor(0x12, 0x34, 0x56, 255)},
        {"a selection's opacity", RGB(0xFF8000, 0.3), QColor(0xFF, 0x80, 0x00, 77)},
        {"transparent", RGB(0x000000, 0.0), QColor(0, 0, 0, 0)},
        {"opacity above one", RGB(0xABCDEF, 1.7), QColor(0xAB, 0xCD, 0xEF, 255)},
        {"opacity below zero", RGB(0xABCDEF, -0.2), QColor(0xAB, 0xCD, 0xEF, 0)},
        {"no opacity at all", RGB(0x010203, std::nan("")), QColor(1, 2, 3, 255)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RGBColor::toQColor(c.colour), c.expected) << c.name;
        EXPECT_EQ(RGBColor::toTerminal(c.colour), 0xFF000000u | c.colour.hex) << c.name;
    }
}
