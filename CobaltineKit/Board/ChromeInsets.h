#pragma once

#include <QtGlobal>

namespace cobaltine {

// The parts of the main window that lie over the board's viewport, in screen points: the top bar, the tool rail
// and the bottom strip. Camera fits and reveals keep cards out from under them. A plain value for any thread.
struct ChromeInsets {
    qreal top = 0;
    qreal left = 0;
    qreal bottom = 0;
    qreal right = 0;

    // What the main window covers: top bar 100, rail 68, bottom strip 56.
    static constexpr ChromeInsets mainWindow() { return {100, 68, 56, 0}; }

    bool operator==(const ChromeInsets&) const = default;
};

}  // namespace cobaltine
