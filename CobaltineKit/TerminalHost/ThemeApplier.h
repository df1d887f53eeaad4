#pragma once

class QWidget;

namespace cobaltine {

// A view that paints itself with theme colours: `applyTheme` re-reads the current theme.
class ThemeAware {
public:
    virtual ~ThemeAware() = default;
    virtual void applyTheme() = 0;
};

// Walks widget trees and asks every view that is ThemeAware to re-apply the theme, then schedules a
// repaint of it. Main thread.
class ThemeApplier {
public:
    // The root and every widget below it; returns how many views took part.
    static int apply(QWidget* root);
    // Every top-level window of the application.
    static int applyToAllWindows();
};

}  // namespace cobaltine
