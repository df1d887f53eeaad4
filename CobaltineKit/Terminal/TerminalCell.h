#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

namespace cobaltine {

// The terminal's vocabulary: colours, one cell of the grid, a position, the cursor's shape and style.
// Plain values, shared by the engine, its scrollback and text, the painter and the look.

// 0xAARRGGBB, the layout of QtGui's QRgb (QtGui is not a dependency of the kit).
using TerminalRgb = unsigned int;
constexpr TerminalRgb terminalRgb(int r, int g, int b) {
    return 0xFF000000u | ((r & 0xFFu) << 16) | ((g & 0xFFu) << 8) | (b & 0xFFu);
}
constexpr int terminalRed(TerminalRgb rgb) { return (rgb >> 16) & 0xFF; }
constexpr int terminalGreen(TerminalRgb rgb) { return (rgb >> 8) & 0xFF; }
constexpr int terminalBlue(TerminalRgb rgb) { return rgb & 0xFF; }

struct TerminalColor {
    enum Kind : uint8_t { defaultKind = 0, indexedKind = 1, rgbKind = 2 };
    uint8_t kind = defaultKind;
    uint8_t r = 0;  // the index for indexedKind
    uint8_t g = 0;
    uint8_t b = 0;

    static TerminalColor indexed(uint8_t index) { return {indexedKind, index, 0, 0}; }
    static TerminalColor rgb(uint8_t red, uint8_t green, uint8_t blue) { return {rgbKind, red, green, blue}; }
    bool operator==(const TerminalColor&) const = default;
};

struct TerminalCell {
    enum Attr : uint16_t {
        bold = 1 << 0,
        underlineMask = 3 << 1,  // 1 single, 2 double, 3 curly
        italic = 1 << 3,
        blink = 1 << 4,
        reverse = 1 << 5,
        strike = 1 << 6,
        wide = 1 << 7,      // first cell of a two-column character
        wideTail = 1 << 8,  // second cell of it: draw nothing
        protectedCell = 1 << 9,
    };
    static constexpr int underlineShift = 1;
    // Set in `ch` when it is an index into the table of multi-code-point characters (TerminalClusters).
    static constexpr char32_t clusterBit = 0x80000000u;

    char32_t ch = 0;  // 0: blank
    TerminalColor fg;
    TerminalColor bg;
    uint16_t attrs = 0;
    uint16_t link = 0;  // 0: none, else see TerminalEngine::linkUri

    int underline() const { return (attrs & underlineMask) >> underlineShift; }
    bool operator==(const TerminalCell&) const = default;
};

// A code point a cell may hold: surrogates and values past U+10FFFF become U+FFFD.
constexpr char32_t terminalCharacter(uint32_t cp) {
    return cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) ? U'\uFFFD' : cp;
}

struct TerminalColors {
    TerminalRgb foreground = terminalRgb(245, 245, 247);
    TerminalRgb background = terminalRgb(22, 22, 24);
    TerminalRgb cursor = terminalRgb(245, 245, 247);
    std::array<TerminalRgb, 16> ansi{
        terminalRgb(0, 0, 0),       terminalRgb(205, 49, 49),   terminalRgb(13, 188, 121), terminalRgb(229, 229, 16),
        terminalRgb(36, 114, 200),  terminalRgb(188, 63, 188),  terminalRgb(17, 168, 205), terminalRgb(229, 229, 229),
        terminalRgb(102, 102, 102), terminalRgb(241, 76, 76),   terminalRgb(35, 209, 139), terminalRgb(245, 245, 67),
        terminalRgb(59, 142, 234),  terminalRgb(214, 112, 214), terminalRgb(41, 184, 219), terminalRgb(255, 255, 255)};
    bool dark = true;
    bool operator==(const TerminalColors&) const = default;
};

// A position in the whole text: `line` < 0 is scrollback (-1 the newest line), 0 … rows-1 the screen.
struct TerminalPoint {
    int line = 0;
    int col = 0;
    bool operator==(const TerminalPoint&) const = default;
};

enum class TerminalCursorShape { block, underline, bar };

// The caret styles, numbered as the DECSCUSR parameters 1 to 6.
enum class TerminalCursorStyle {
    blinkingBlock = 1,
    steadyBlock,
    blinkingUnderline,
    steadyUnderline,
    blinkingBar,
    steadyBar
};

// The one mapping between a shape with its blink and a style: two styles per shape, in the shapes' order.
constexpr TerminalCursorStyle terminalCursorStyle(TerminalCursorShape shape, bool blink) {
    return static_cast<TerminalCursorStyle>(1 + 2 * static_cast<int>(shape) + (blink ? 0 : 1));
}
constexpr TerminalCursorShape cursorShapeOf(TerminalCursorStyle style) {
    return static_cast<TerminalCursorShape>(std::clamp((static_cast<int>(style) - 1) / 2, 0, 2));
}
constexpr bool cursorBlinks(TerminalCursorStyle style) { return static_cast<int>(style) % 2 == 1; }

}  // namespace cobaltine
