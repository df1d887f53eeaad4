#pragma once

#include <cstdint>

namespace cobaltine {

// How many cells a code point takes, and what grapheme clustering needs to know of it, from a table
// generated at build time out of the Unicode data files (scripts/unicode_widths.cpp). Pure, any thread.
namespace TerminalWidth {

enum Property : std::uint8_t {
    widthMask = 0x03,       // 0: joins the character before it; 1: narrow; 2: wide
    pictographic = 0x04,    // Extended_Pictographic: joins an emoji sequence after a zero-width joiner
    regional = 0x08,        // a regional indicator: two make one flag
    emojiStyleBase = 0x10,  // turns wide when followed by the emoji presentation selector U+FE0F
};

namespace detail {
extern const std::uint16_t stage1[];
extern const std::uint8_t stage2[];
}  // namespace detail

// The property byte of a code point (none for values past U+10FFFF).
inline std::uint8_t properties(char32_t cp) {
    if (cp >= 0x110000) return 1;
    return detail::stage2[static_cast<std::uint32_t>(detail::stage1[cp >> 8]) * 256 + (cp & 0xFF)];
}

// 0, 1 or 2 cells; Latin text without the table.
inline int of(char32_t cp) {
    if (cp < 0x300) return 1;
    return properties(cp) & widthMask;
}

}  // namespace TerminalWidth

}  // namespace cobaltine
