#pragma once

class QGraphicsScene;
class QWidget;

namespace cobaltine {

// A view that paints itself with theme colours: `applyTheme` re-reads the current theme. Widgets and
// graphics items (cards, pills, team frames on the board) alike.
class ThemeAware {
public:
    virtual ~ThemeAware() = default;
    virtual void applyTheme() = 0;
};

// Walks widget trees, and the items of every graphics scene a view in them shows, and asks every view that
// is ThemeAware to re-apply the theme. Main thread.
class ThemeApplier {
public:
    // The root, every widget below it and the items of the scenes its graphics views show; returns how many
    // views took part.
    static int apply(QWidget* root);
    // Every item of one scene.
    static int applyToScene(QGraphicsScene* scene);
    // Every top-level window of the application.
    static int applyToAllWindows();
};

}  // namespace cobaltine
