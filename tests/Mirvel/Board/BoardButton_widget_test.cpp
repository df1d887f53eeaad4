/*
 * Checks how a BoardButton description turns into a real Qt button. Each test starts from the same
 * helper value, changes some fields and lets `apply` write them to an existing button or `make`
 * create a new one. The results are then read back through plain Qt getters, simulated clicks and
 * key presses. Calling `apply` again on the same button is an update: it has to replace what the
 * earlier description left there, including fields that are now empty.
 */
#include "Mirvel/Board/BoardButton.h"

#include "support/QtPrinting.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

using mirvel::BoardButton;

namespace {

// The ampersand is there on purpose: Qt reads a single one in button text as a mnemonic mark. The
// visible text must therefore become "Run && check", while the accessible name keeps "Run &
// check".
BoardButton described(BoardButton::Look look) {
    BoardButton b;
    b.title = QStringLiteral("Run & check");
    b.look = std::move(look);
    b.help = QStringLiteral("Runs it");
    b.identifier = QStringLiteral("orchestrator-run");
    return b;
}

// The two button classes name this property differently. The argument must be one of them, as the
// second cast is used without a null check.
bool isBorderless(QAbstractButton* button) {
    if (auto* push = qobject_cast<QPushButton*>(button)) return push->isFlat();
    return qobject_cast<QToolButton*>(button)->autoRaise();
}

TEST(BoardButton, EachLookShowsWhatItShould) {
    struct Case {
        const char* name;
        BoardButton::Look look;
        bool borderless;
        QString text;
        std::optional<QColor> buttonColour;
    };
    // Both the prominent and the icon case carry this tint, but only the prominent one is expected
    // to put it in the button's palette.
    const QColor tint(0x33, 0x66, 0x99);
    const std::vector<Case> cases = {
        {"prominent", BoardButton::Prominent{tint}, false, QStringLiteral("Run && check"), tint},
        {"push", BoardButton::Push{}, false, QStringLiteral("Run && check"), std::nullopt},
        {"an icon the app does not have", BoardButton::Icon{QStringLiteral("no.such.symbol"), 14, tint}, true,
         QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        for (const bool tool : {false, true}) {
            std::unique_ptr<QAbstractButton> button;
            if (tool)
                button = std::make_unique<QToolButton>();
            else
                button = std::make_unique<QPushButton>();
            described(c.look).apply(button.get());
            const std::string name = std::string(c.name) + (tool ? " (tool button)" : " (push button)");
            EXPECT_EQ(isBorderless(button.get()), c.borderless) << name;
            EXPECT_EQ(button->text(), c.text) << name;
            // Holds for the icon case too, because its symbol name is one the app cannot resolve.
            // The button then shows neither text nor icon, and the accessible name still tells
            // what it is.
            EXPECT_TRUE(button->icon().isNull()) << name;
            EXPECT_EQ(button->accessibleName(), QStringLiteral("Run & check")) << name;
            EXPECT_EQ(button->objectName(), QStringLiteral("orchestrator-run")) << name;
            // A look without its own colour must leave the palette Qt uses for that widget class,
            // so the expected value is asked for per button rather than fixed.
            if (c.buttonColour)
                EXPECT_EQ(button->palette().color(QPalette::Button), *c.buttonColour) << name;
            else
                EXPECT_EQ(button->palette().color(QPalette::Button),
                          QApplication::palette(button.get()).color(QPalette::Button))
                    << name;
            EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed) << name;
        }
    }
}

TEST(BoardButton, AnUpdateReplacesLookActionAndTexts) {
    int first = 0, second = 0;
    // Starts from a borderless look with a tooltip and an object name, so that the update below
    // has something to undo in each of them.
    BoardButton b = described(BoardButton::Icon{QStringLiteral("no.such.symbol"), 14, Qt::red});
    b.action = [&] { ++first; };
    QPushButton* button = b.make();
    // `make` was given no parent, so this pointer has to delete the button.
    std::unique_ptr<QPushButton> owner(button);

    b.look = BoardButton::Push{};
    b.action = [&] { ++second; };
    b.help.reset();
    b.identifier.reset();
    b.small = true;
    b.apply(button);
    EXPECT_FALSE(button->isFlat());
    EXPECT_EQ(button->text(), QStringLiteral("Run && check"));
    EXPECT_TRUE(button->icon().isNull());
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_TRUE(button->objectName().isEmpty());
    EXPECT_EQ(button->font().pixelSize(), 11);

    QTest::mouseClick(button, Qt::LeftButton);
    // Two counters tell replacing from adding: if the old action stayed connected, one click would
    // raise both.
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);  // the latest action, once

    b.enabled = false;
    b.apply(button);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(second, 1);
}

// Qt guesses whether a tooltip is rich text. The test makes the same guess and renders the result,
// so it compares what a user would read. Passed on raw, "<b>x</b> & <i>y</i>" would be shown as "x
// & y".
TEST(BoardButton, ToolTipShowsOutsideTextAsTyped) {
    struct Case {
        const char* name;
        QString help;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("Stop the run")},
        {"markup", QStringLiteral("<b>x</b> & <i>y</i>")},
    };
    for (const Case& c : cases) {
        BoardButton b = described(BoardButton::Push{});
        b.help = c.help;
        std::unique_ptr<QPushButton> button(b.make());
        QTextDocument shown;
        if (Qt::mightBeRichText(button->toolTip()))
            shown.setHtml(button->toolTip());
        else
            shown.setPlainText(button->toolTip());
        EXPECT_EQ(shown.toPlainText(), c.help) << c.name;
    }
}

TEST(BoardButton, KeyEquivalentPressesTheButton) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    int pressed = 0;
    BoardButton b = described(BoardButton::Prominent{Qt::blue});
    b.keyEquivalent = QStringLiteral("Ctrl+Shift+Return");
    b.action = [&] { ++pressed; };
    // Here the window is the parent and deletes the button, so no owning pointer is needed.
    QPushButton* button = b.make(&window);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(button->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Return")));
    // Sent to the window and not to the button, so the press can only come from the shortcut.
    QTest::keyClick(window.windowHandle(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(button->isDown());  // a key press animates the click, which follows shortly
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pressed == 1; }));

    b.keyEquivalent.clear();
    b.apply(button);
    EXPECT_TRUE(button->shortcut().isEmpty());
    QTest::keyClick(window.windowHandle(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    // A press by key is counted only after its animation, so the count below could still read 1
    // too early. The down state would show a leftover shortcut at once.
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(pressed, 1);
}

}  // namespace
