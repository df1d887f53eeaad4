/*
 * Checks the conversion between a cursor's shape with its blinking and the single style number,
 * first for the six defined styles in both directions, then for numbers outside them.
 */
#include "CobaltineKit/Terminal/TerminalCell.h"

#include <gtest/gtest.h>

using namespace cobaltine;

// Each shape owns two neighbouring numbers, the odd one blinking and the even one steady, so the
// bar has 5 and 6. Going there and back must lose nothing.
TEST(TerminalCell, CursorShapeAndBlinkMapToTheStyleNumbersBothWays) {
    struct Case {
        const char* name;
        TerminalCursorShape shape;
        bool blink;
        TerminalCursorStyle style;
        int number;  // the DECSCUSR parameter
    };
    const Case cases[] = {
        {"blinking block", TerminalCursorShape::block, true, TerminalCursorStyle::blinkingBlock, 1},
        {"steady block", TerminalCursorShape::block, false, TerminalCursorStyle::steadyBlock, 2},
        {"blinking underline", TerminalCursorShape::underline, true, TerminalCursorStyle::blinkingUnderline, 3},
        {"steady underline", TerminalCursorShape::underline, false, TerminalCursorStyle::steadyUnderline, 4},
        {"blinking bar", TerminalCursorShape::bar, true, TerminalCursorStyle::blinkingBar, 5},
        {"steady bar", TerminalCursorShape::bar, false, TerminalCursorStyle::steadyBar, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terminalCursorStyle(c.shape, c.blink), c.style) << c.name;
        EXPECT_EQ(static_cast<int>(c.style), c.number) << c.name;
        EXPECT_EQ(cursorShapeOf(c.style), c.shape) << c.name;
        EXPECT_EQ(cursorBlinks(c.style), c.blink) << c.name;
    }
}

// Zero and below give the block, anything above 6 the bar. Blinking still follows odd numbers
// above zero: 7 blinks, 40 and -3 do not.
TEST(TerminalCell, StyleNumbersOutsideTheRangeFallToTheNearestShape) {
    struct Case {
        const char* name;
        int number;
        TerminalCursorShape shape;
        bool blink;
    };
    const Case cases[] = {
        {"zero", 0, TerminalCursorShape::block, false},
        {"negative", -3, TerminalCursorShape::block, false},
        {"seven", 7, TerminalCursorShape::bar, true},
        {"large", 40, TerminalCursorShape::bar, false},
    };
    for (const Case& c : cases) {
        // The cast yields a style without a named value, so the functions cannot rely on matching
        // the six names.
        const auto style = static_cast<TerminalCursorStyle>(c.number);
        EXPECT_EQ(cursorShapeOf(style), c.shape) << c.name;
        EXPECT_EQ(cursorBlinks(style), c.blink) << c.name;
    }
}
