/*
 * Decides from a key code and the held modifiers whether a key press means zooming in, testing the
 * modifiers before the key.
 */
#include "CobaltineKit/Board/BoardShortcut.h"

namespace cobaltine::BoardShortcut {

bool isZoomIn(int key, Qt::KeyboardModifiers modifiers) {
    if (!modifiers.testFlag(Qt::ControlModifier) || !modifiers.testFlag(Qt::ShiftModifier)) return false;
    if (modifiers.testAnyFlags(Qt::AltModifier | Qt::MetaModifier)) return false;
    return key == Qt::Key_Plus || key == Qt::Key_Equal;
}

}  // namespace cobaltine::BoardShortcut
