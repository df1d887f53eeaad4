#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QGraphicsObject>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

using namespace cobaltine;
using namespace std::chrono_literals;

TEST(ThemeApplier, ReachesEveryThemeAwareViewInTheTree) {
    struct Themed : QWidget, ThemeAware {
        using QWidget::QWidget;
        int applied = 0;
        void applyTheme() override { ++applied; }
    };
    QWidget root;
    auto* a = new Themed(&root);
    auto* plain = new QWidget(&root);
    auto* b = new Themed(plain);
    EXPECT_EQ(ThemeApplier::apply(&root), 2);
    EXPECT_EQ(a->applied, 1);
    EXPECT_EQ(b->applied, 1);
    EXPECT_EQ(ThemeApplier::apply(nullptr), 0);
}

TEST(ThemeApplier, EveryReThemedViewIsRepainted) {
    // A view that takes the new colours but leaves the repaint to whoever asked for them.
    struct Themed : QWidget, ThemeAware {
        using QWidget::QWidget;
        int paints = 0;
        void applyTheme() override {}
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    QWidget root;
    root.resize(200, 100);
    auto* view = new Themed(&root);
    view->resize(100, 50);
    auto* hidden = new Themed(&root);
    hidden->hide();
    root.show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->paints > 0; }));
    testsupport::pumpFor(50ms);
    const int before = view->paints;
    EXPECT_EQ(ThemeApplier::apply(&root), 2);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return view->paints > before; }, 2s));
    EXPECT_EQ(hidden->paints, 0);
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
    deleting->setZValue(2);
    auto* victim = new ThemedObject;
    victim->setZValue(1);
    deleting->victim = victim;
    scene.addItem(deleting);
    scene.addItem(victim);
    new QGraphicsView(&scene, &root);
    new QGraphicsView(&scene, &root);

    EXPECT_EQ(ThemeApplier::apply(&root), 2);
    EXPECT_EQ(item->applied, 1);
    EXPECT_EQ(deleting->applied, 1);
    EXPECT_EQ(scene.items().size(), 3);
    EXPECT_EQ(ThemeApplier::applyToScene(nullptr), 0);
}
