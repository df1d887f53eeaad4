#include "Mirvel/AppModel/ConsoleSlot.h"

namespace mirvel {

void ConsoleSlot::layoutAndResize() const {
    // The card lays its terminal out whenever its frame is set, so the grid is current here.
    if (!controller || !host) return;
    const cobaltine::TerminalSurface* surface = host->surface();
    if (!surface) return;
    const int cols = surface->engine().cols();
    const int rows = surface->engine().rows();
    if (cols <= 0 || rows <= 0) return;
    controller->resize(cobaltine::TerminalHost::ptySize(cols, rows));
}

}  // namespace mirvel
