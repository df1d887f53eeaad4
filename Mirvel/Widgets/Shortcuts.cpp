/*
 * Builds the key table once and answers every lookup from it. Lookups by command use the enum
 * value as a row index, while a key press is resolved by scanning the rows, so the table's order
 * and its keys both carry meaning.
 */
#include "Mirvel/Widgets/Shortcuts.h"

namespace mirvel::Shortcuts {

namespace {

constexpr auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;

QKeySequence key(Qt::Key k, Qt::KeyboardModifiers modifiers = ctrlShift) { return QKeySequence(modifiers | k); }

QList<Shortcut> makeTable() {
    using C = ShortcutCommand;
    // A row's position must equal its command's enum value: settings is 1, so it is the second
    // row. A command added in the middle of the enum needs its row at the same place, or later
    // commands get their neighbour's title and keys.
    return {
        {C::newClaudeConsole, QStringLiteral("New Claude Console"), {key(Qt::Key_N)}},
        {C::settings, QStringLiteral("Settings\u2026"), {key(Qt::Key_Comma, Qt::ControlModifier)}},
        {C::quit, QStringLiteral("Quit"), {key(Qt::Key_Q)}},
        {C::undo, QStringLiteral("Undo"), {key(Qt::Key_Z)}},
        {C::redo, QStringLiteral("Redo"), {key(Qt::Key_Y)}},
        {C::zoomIn, QStringLiteral("Zoom In"), {key(Qt::Key_Equal), key(Qt::Key_Plus)}},
        {C::zoomOut, QStringLiteral("Zoom Out"), {key(Qt::Key_Minus)}},
        {C::actualSize, QStringLiteral("Actual Size"), {key(Qt::Key_0)}},
        {C::fitAll, QStringLiteral("Fit All"), {key(Qt::Key_1)}},
        {C::arrangeInGrid, QStringLiteral("Arrange in Grid"), {key(Qt::Key_2)}},
        {C::notes, QStringLiteral("Notes"), {key(Qt::Key_4)}},
        {C::matchSelectedSize, QStringLiteral("Match Selected Size"), {key(Qt::Key_I)}},
        {C::leaveTerminal, QStringLiteral("Leave Terminal"), {key(Qt::Key_Escape)}},
        {C::terminalCopy, QStringLiteral("Copy"), {key(Qt::Key_C)}, true},
        {C::terminalPaste, QStringLiteral("Paste"), {key(Qt::Key_V)}, true},
        {C::terminalFind, QStringLiteral("Find"), {key(Qt::Key_F)}, true},
    };
}

}  // namespace

const QList<Shortcut>& all() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid.
    static const QList<Shortcut> table = makeTable();
    return table;
}

const Shortcut& of(ShortcutCommand command) { return all().at(qsizetype(command)); }

QList<QKeySequence> keys(ShortcutCommand command) { return of(command).keys; }

// Needs at least one key in the row, since constFirst() must not be called on an empty list.
QString text(ShortcutCommand command) { return of(command).keys.constFirst().toString(QKeySequence::NativeText); }

std::optional<ShortcutCommand> commandFor(QKeyCombination key) {
    // Shift with the keypad plus and the like: the keypad flag does not make another key.
    const QKeyCombination plain(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key());
    for (const Shortcut& row : all()) {
        for (const QKeySequence& sequence : row.keys) {
            // Sequences of several strokes never match here. If two rows shared a key, the earlier
            // one would win.
            if (sequence.count() == 1 && sequence[0] == plain) return row.command;
        }
    }
    return std::nullopt;
}

QList<QKeySequence> applicationKeys() {
    QList<QKeySequence> result;
    for (const Shortcut& row : all()) {
        // Rows with several keys add them all, so zoomIn gives both Equal and Plus.
        if (!row.terminalOwn) result += row.keys;
    }
    return result;
}

}  // namespace mirvel::Shortcuts
