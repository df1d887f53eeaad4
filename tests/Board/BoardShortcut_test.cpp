/*
 * Checks which key presses count as zooming in on the board: plus or equals with Ctrl and Shift
 * held.
 */
#include "CobaltineKit/Board/BoardShortcut.h"

#include <gtest/gtest.h>

TEST(BoardShortcut, ZoomInIsCtrlShiftWithPlusOrEquals) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool zoomIn;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // The modifiers must match exactly, so an added Alt or Meta turns the shortcut off. The keypad
    // flag is the exception, because Qt sets it to tell where the key sits, not that another
    // modifier is held.
    const std::vector<Case> cases = {
        {"Ctrl+Shift+plus", Qt::Key_Plus, ctrlShift, true},
        {"Ctrl+Shift+equals", Qt::Key_Equal, ctrlShift, true},
        {"Ctrl+Shift with the keypad's plus", Qt::Key_Plus, ctrlShift | Qt::KeypadModifier, true},
        {"Ctrl+Alt+Shift+plus", Qt::Key_Plus, ctrlShift | Qt::AltModifier, false},
        {"Ctrl+Shift+Meta+plus", Qt::Key_Plus, ctrlShift | Qt::MetaModifier, false},
        {"Ctrl+plus belongs to the terminal", Qt::Key_Plus, Qt::ControlModifier, false},
        {"Shift+plus is typing", Qt::Key_Plus, Qt::ShiftModifier, false},
        {"plus alone", Qt::Key_Plus, Qt::NoModifier, false},
        {"Ctrl+Shift+minus", Qt::Key_Minus, ctrlShift, false},
        {"Ctrl+Shift+N", Qt::Key_N, ctrlShift, false},
    };
    for (const Case& c : cases) EXPECT_EQ(cobaltine::BoardShortcut::isZoomIn(c.key, c.modifiers), c.zoomIn) << c.name;
}
