#pragma once

#include <QKeyCombination>
#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace mirvel {

// The commands that have a key. Application keys are Ctrl+Shift+… (Settings is Ctrl+,): plain Ctrl+letter always
// belongs to the terminal, which also owns Ctrl+Shift+C, V and F.
enum class ShortcutCommand {
    newClaudeConsole,
    settings,
    quit,
    undo,
    redo,
    zoomIn,
    zoomOut,
    actualSize,
    fitAll,
    arrangeInGrid,
    notes,
    matchSelectedSize,
    leaveTerminal,  // the keyboard out of a terminal, back to the board
    terminalCopy,
    terminalPaste,
    terminalFind,
};

struct Shortcut {
    ShortcutCommand command;
    QString title;             // as menus show it
    QList<QKeySequence> keys;  // the first is the one texts show
    bool terminalOwn = false;  // handled by the focused terminal itself
};

// The one table of keys, read by the menus, the board, the terminal's key filter and the tests. Main thread.
namespace Shortcuts {

// Every row, in the order of `ShortcutCommand`.
const QList<Shortcut>& all();
const Shortcut& of(ShortcutCommand command);
QList<QKeySequence> keys(ShortcutCommand command);
// How texts show the key: "Ctrl+Shift+N".
QString text(ShortcutCommand command);
// The command a key press means, if any.
std::optional<ShortcutCommand> commandFor(QKeyCombination key);
// The application's keys, which a focused terminal must leave alone (its own copy, paste and find excluded).
QList<QKeySequence> applicationKeys();

}  // namespace Shortcuts

}  // namespace mirvel
