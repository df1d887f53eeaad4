/*
 * Walks a widget tree, and the graphics scenes shown in it, and calls applyTheme on whatever is
 * theme-aware, returning how many were reached. The tests cover a plain widget in between, a scene
 * shown by two views and an item deleted during the walk.
 */
#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

using namespace cobaltine;

TEST(ThemeApplier, ReachesEveryThemeAwareViewInTheTree) {
    struct Themed : QWidget, ThemeAware {
        using QWidget::QWidget;
        int applied = 0;
        void applyTheme() override { ++applied; }
    };
    // Not theme-aware itself, so the count of 2 is made up of its descendants alone.
    QWidget root;
    auto* a = new Themed(&root);
    auto* plain = new QWidget(&root);
    // Sits below a plain widget, so the walk must go on through widgets it has nothing to apply
    // to.
    auto* b = new Themed(plain);
    EXPECT_EQ(ThemeApplier::apply(&root), 2);
    EXPECT_EQ(a->applied, 1);
    EXPECT_EQ(b->applied, 1);
    EXPECT_EQ(ThemeApplier::apply(nullptr), 0);
}

TEST(ThemeApplier, ReachesThemeAwareItemsOfEveryShownSceneOnce) {
    struct ThemedItem : QGraphicsRectItem, ThemeAware {
        int applied = 0;
        void applyTheme() override { ++applied; }
    };
    // Re-theming may rebuild the board: this one deletes another item as it goes.
    struct ThemedObject : QGraphicsObject, ThemeAware {
        int applied = 0;
        QGraphicsObject* victim = nullptr;
        QRectF boundingRect() const override { return {0, 0, 10, 10}; }
        void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
        void applyTheme() override {
            ++applied;
            delete victim;
            victim = nullptr;
        }
    };
    QWidget root;
    QGraphicsScene scene;
    auto* item = new ThemedItem;
    scene.addItem(item);
    scene.addItem(new QGraphicsRectItem(0, 0, 5, 5));
    auto* deleting = new ThemedObject;
    // Placed above the victim, so it comes first in the scene's usual top-down order and deletes
    // the victim before its turn.
    deleting->setZValue(2);
    auto* victim = new ThemedObject;
    victim->setZValue(1);
    deleting->victim = victim;
    scene.addItem(deleting);
    scene.addItem(victim);
    new QGraphicsView(&scene, &root);
    new QGraphicsView(&scene, &root);

    // The first item and the deleting one; the victim is gone, and the second view adds nothing.
    EXPECT_EQ(ThemeApplier::apply(&root), 2);
    EXPECT_EQ(item->applied, 1);
    EXPECT_EQ(deleting->applied, 1);
    // Four were added and one deleted itself out of the scene.
    EXPECT_EQ(scene.items().size(), 3);
    EXPECT_EQ(ThemeApplier::applyToScene(nullptr), 0);
}
