#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <QApplication>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPointer>
#include <QWidget>

namespace cobaltine {

int ThemeApplier::apply(QWidget* root) {
    if (!root) return 0;
    // Guarded: a view re-theming itself may rebuild or delete its children.
    QList<QPointer<QWidget>> widgets{root};
    for (QWidget* child : root->findChildren<QWidget*>()) widgets.append(child);
    int count = 0;
    QList<QPointer<QGraphicsScene>> scenes;
    for (const QPointer<QWidget>& widget : widgets) {
        if (auto* aware = dynamic_cast<ThemeAware*>(widget.data())) {
            aware->applyTheme();
            ++count;
        }
        // A scene shown by several views is walked once.
        if (auto* view = qobject_cast<QGraphicsView*>(widget.data()); view && view->scene())
            if (!scenes.contains(view->scene())) scenes.append(view->scene());
    }
    for (const QPointer<QGraphicsScene>& scene : scenes) count += applyToScene(scene);
    return count;
}

int ThemeApplier::applyToScene(QGraphicsScene* scene) {
    if (!scene) return 0;
    // Card items are graphics objects, guarded like widgets; a plain item must not delete others while it
    // re-themes.
    struct Entry {
        QGraphicsItem* item;
        bool isObject;
        QPointer<QGraphicsObject> object;
    };
    QList<Entry> entries;
    for (QGraphicsItem* item : scene->items())
        if (dynamic_cast<ThemeAware*>(item))
            entries.append({item, item->toGraphicsObject() != nullptr, item->toGraphicsObject()});
    int count = 0;
    for (const Entry& entry : entries) {
        if (entry.isObject && entry.object.isNull()) continue;
        dynamic_cast<ThemeAware*>(entry.item)->applyTheme();
        entry.item->update();
        ++count;
    }
    return count;
}

int ThemeApplier::applyToAllWindows() {
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (!window->parentWidget()) count += apply(window);
    return count;
}

}  // namespace cobaltine
