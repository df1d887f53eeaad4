#pragma once

#include <algorithm>

namespace cobaltine {

// The terminal's vocabulary, shared by the engine, the painter and the look.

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
