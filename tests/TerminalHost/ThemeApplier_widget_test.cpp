#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include "support/Wait.h"

#include <gtest/gtest.h>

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
