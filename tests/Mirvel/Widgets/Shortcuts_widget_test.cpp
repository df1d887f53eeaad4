/*
 * Pins down the table of keyboard shortcuts and the lookups built on it. The expected rows are
 * spelled out once in the first test, which compares order, titles, keys and the terminalOwn flag;
 * the second checks rules over the table itself, such as no key being used twice. The other two go
 * from keys to commands: one through commandFor, one through real QActions in a shown window. Rows
 * with terminalOwn set belong to the terminal, so they are left out of applicationKeys and get no
 * QAction here.
 */
#include "Mirvel/Widgets/Shortcuts.h"
#include "support/Wait.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QWidget>

#include <map>

using mirvel::ShortcutCommand;
namespace Shortcuts = mirvel::Shortcuts;

TEST(Shortcuts, TheOneTable) {
    struct Case {
        const char* name;
        ShortcutCommand command;
        QStringList keys;  // portable text
        bool terminalOwn;
    };
    using C = ShortcutCommand;
    const std::vector<Case> cases = {
        {"New Claude Console", C::newClaudeConsole, {"Ctrl+Shift+N"}, false},
        {"Settings\u2026", C::settings, {"Ctrl+,"}, false},
        {"Quit", C::quit, {"Ctrl+Shift+Q"}, false},
        {"Undo", C::undo, {"Ctrl+Shift+Z"}, false},
        {"Redo", C::redo, {"Ctrl+Shift+Y"}, false},
        {"Zoom In", C::zoomIn, {"Ctrl+Shift+=", "Ctrl+Shift++"}, false},
        {"Zoom Out", C::zoomOut, {"Ctrl+Shift+-"}, false},
        {"Actual Size", C::actualSize, {"Ctrl+Shift+0"}, false},
        {"Fit All", C::fitAll, {"Ctrl+Shift+1"}, false},
        {"Arrange in Grid", C::arrangeInGrid, {"Ctrl+Shift+2"}, false},
        {"Notes", C::notes, {"Ctrl+Shift+4"}, false},
        {"Match Selected Size", C::matchSelectedSize, {"Ctrl+Shift+I"}, false},
        {"Leave Terminal", C::leaveTerminal, {"Ctrl+Shift+Esc"}, false},
        {"Copy", C::terminalCopy, {"Ctrl+Shift+C"}, true},
        {"Paste", C::terminalPaste, {"Ctrl+Shift+V"}, true},
        {"Find", C::terminalFind, {"Ctrl+Shift+F"}, true},
    };
    ASSERT_EQ(Shortcuts::all().size(), qsizetype(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // Rows are matched by position, so a reordered table fails even when its contents are the
        // same.
        const mirvel::Shortcut& row = Shortcuts::all().at(qsizetype(i));
        EXPECT_EQ(row.command, c.command) << c.name;
        // Comparing addresses shows that of() hands out the row in the table itself and not a
        // copy.
        EXPECT_EQ(&Shortcuts::of(c.command), &row) << c.name;
        EXPECT_EQ(row.title, QString::fromUtf8(c.name)) << c.name;
        QStringList keys;
        for (const QKeySequence& key : Shortcuts::keys(c.command)) keys << key.toString(QKeySequence::PortableText);
        EXPECT_EQ(keys, c.keys) << c.name;
        EXPECT_EQ(row.terminalOwn, c.terminalOwn) << c.name;
    }
    EXPECT_EQ(Shortcuts::text(C::newClaudeConsole), "Ctrl+Shift+N");
    EXPECT_EQ(Shortcuts::text(C::settings), "Ctrl+,");
}

TEST(Shortcuts, PlainCtrlLettersBelongToTheTerminalAndNoKeyIsShared) {
    // Keyed by key and modifiers packed into one int, so Ctrl+C and Ctrl+Shift+C are different
    // entries.
    std::map<int, ShortcutCommand> seen;
    for (const mirvel::Shortcut& row : Shortcuts::all()) {
        for (const QKeySequence& key : row.keys) {
            // Each sequence is one chord, which is what lets key[0] stand for the whole shortcut
            // here and in the last test.
            ASSERT_EQ(key.count(), 1) << row.title.toStdString();
            const QKeyCombination combination = key[0];
            EXPECT_TRUE(combination.keyboardModifiers().testFlag(Qt::ControlModifier)) << row.title.toStdString();
            // Only letters need Shift as well: Ctrl+, passes without it, while a plain Ctrl+N
            // would take a key from the terminal.
            const bool letter = combination.key() >= Qt::Key_A && combination.key() <= Qt::Key_Z;
            if (letter) {
                EXPECT_TRUE(combination.keyboardModifiers().testFlag(Qt::ShiftModifier)) << row.title.toStdString();
            }
            EXPECT_TRUE(seen.emplace(combination.toCombined(), row.command).second) << row.title.toStdString();
        }
    }
    const QList<QKeySequence> application = Shortcuts::applicationKeys();
    // The sixteen rows hold 17 keys, since Zoom In has two; without Copy, Paste and Find 14 remain
    // for the application.
    EXPECT_EQ(application.size(), qsizetype(seen.size()) - 3);
    for (const char* own : {"Ctrl+Shift+C", "Ctrl+Shift+V", "Ctrl+Shift+F"})
        EXPECT_FALSE(application.contains(QKeySequence(own))) << own;
    for (const char* app : {"Ctrl+Shift+N", "Ctrl+Shift+Esc", "Ctrl+Shift++"})
        EXPECT_TRUE(application.contains(QKeySequence(app))) << app;
}

TEST(Shortcuts, KeyPressesFindTheirCommand) {
    struct Case {
        const char* name;
        QKeyCombination key;
        std::optional<ShortcutCommand> command;
    };
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const std::vector<Case> cases = {
        {"Ctrl+Shift+plus zooms in", QKeyCombination(ctrlShift, Qt::Key_Plus), ShortcutCommand::zoomIn},
        {"Ctrl+Shift+equals zooms in", QKeyCombination(ctrlShift, Qt::Key_Equal), ShortcutCommand::zoomIn},
        {"the keypad's plus too", QKeyCombination(ctrlShift | Qt::KeypadModifier, Qt::Key_Plus),
         ShortcutCommand::zoomIn},
        {"Ctrl+Shift+Escape leaves the terminal", QKeyCombination(ctrlShift, Qt::Key_Escape),
         ShortcutCommand::leaveTerminal},
        {"Ctrl+comma opens the settings", QKeyCombination(Qt::ControlModifier, Qt::Key_Comma),
         ShortcutCommand::settings},
        {"Ctrl+Shift+C copies", QKeyCombination(ctrlShift, Qt::Key_C), ShortcutCommand::terminalCopy},
        {"Ctrl+C is the terminal's", QKeyCombination(Qt::ControlModifier, Qt::Key_C), std::nullopt},
        {"Ctrl+N is the terminal's", QKeyCombination(Qt::ControlModifier, Qt::Key_N), std::nullopt},
        {"Ctrl+Alt+Shift+N is nothing", QKeyCombination(ctrlShift | Qt::AltModifier, Qt::Key_N), std::nullopt},
        {"N alone is typing", QKeyCombination(Qt::Key_N), std::nullopt},
    };
    // The keypad flag is disregarded but Alt is not: keypad plus with Ctrl+Shift still zooms in,
    // and adding Alt to Ctrl+Shift+N finds nothing.
    for (const Case& c : cases) EXPECT_EQ(Shortcuts::commandFor(c.key), c.command) << c.name;
}

TEST(Shortcuts, EveryApplicationKeyTriggersItsOwnAction) {
    QWidget window;
    std::map<ShortcutCommand, int> triggered;
    for (const mirvel::Shortcut& row : Shortcuts::all()) {
        if (row.terminalOwn) continue;
        auto* action = new QAction(row.title, &window);
        action->setShortcuts(row.keys);
        QObject::connect(action, &QAction::triggered, [&triggered, command = row.command] { ++triggered[command]; });
        window.addAction(action);
    }
    window.show();
    window.activateWindow();
    // Qt matches window shortcuts only in the active window, so keys sent before activation would
    // trigger nothing.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QApplication::activeWindow() == &window; }));
    for (const mirvel::Shortcut& row : Shortcuts::all()) {
        if (row.terminalOwn) continue;
        for (const QKeySequence& key : row.keys) {
            triggered.clear();
            QTest::keyClick(&window, key[0].key(), key[0].keyboardModifiers());
            // The whole map is compared, so a second action firing or the right one firing twice
            // fails. Two actions sharing a key would fail as well: Qt then reports the shortcut as
            // ambiguous and does not emit triggered.
            EXPECT_EQ(triggered, (std::map<ShortcutCommand, int>{{row.command, 1}})) << key.toString().toStdString();
        }
    }
}
