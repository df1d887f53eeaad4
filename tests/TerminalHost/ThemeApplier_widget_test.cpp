#include "CobaltineKit/TerminalHost/ThemeApplier.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace cobaltine;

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
