#pragma once

#include <QString>
#include <Qt>

#include <optional>

namespace cobaltine::TypingFilter {

// Whether a key press into a card is typing (and so ends the board's live focus and counts for tips), from the
// text the key produced and the held modifiers. A pure predicate; the board controller asks it on the main
// thread.

// False with Ctrl held (an application or terminal shortcut) and for missing or empty text (arrows and other
// keys that give none). Otherwise true as soon as one character counts: Return, Backspace, Delete and U+0003
// count; Tab, Escape and the other control characters do not, nor do U+F700 to U+F8FF (function keys as some
// platforms spell them); every other character counts.
bool countsAsTyping(const std::optional<QString>& text, Qt::KeyboardModifiers modifiers);

}  // namespace cobaltine::TypingFilter
