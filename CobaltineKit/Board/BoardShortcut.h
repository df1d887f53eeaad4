#pragma once

#include <Qt>

namespace cobaltine::BoardShortcut {

// Keyboard shortcuts the board decides itself, from a key code and the held modifiers (QtCore's Qt::Key and
// Qt::KeyboardModifiers). Pure predicates; the board controller asks them on the main thread.

// Zoom In from the keyboard: Ctrl and Shift held, Alt and Meta not, and the key "+" or "=" (a layout gives either
// for Shift with the equals key). Other modifiers, such as the keypad's, are not examined.
bool isZoomIn(int key, Qt::KeyboardModifiers modifiers);

}  // namespace cobaltine::BoardShortcut
