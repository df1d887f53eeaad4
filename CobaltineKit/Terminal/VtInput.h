#pragma once

#include "CobaltineKit/Terminal/TerminalModes.h"

#include <QByteArray>

#include <cstdint>

namespace cobaltine {

// Keys that send sequences rather than text. Function keys go through VtInput::functionKey.
enum class TerminalKey : uint8_t {
    enter,
    tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    insert,
    del,
    home,
    end,
    pageUp,
    pageDown,
    keypad0,
    keypad1,
    keypad2,
    keypad3,
    keypad4,
    keypad5,
    keypad6,
    keypad7,
    keypad8,
    keypad9,
    keypadMultiply,
    keypadPlus,
    keypadComma,
    keypadMinus,
    keypadPeriod,
    keypadDivide,
    keypadEnter,
    keypadEqual,
};

// Modifier flags, valued as xterm counts them (the modifier parameter is 1 + the flags).
enum TerminalModifier : uint8_t { noModifier = 0, shiftModifier = 1, altModifier = 2, ctrlModifier = 4 };
using TerminalModifiers = uint8_t;

enum class TerminalMouseButton : uint8_t { none, left, middle, right, wheelUp, wheelDown, wheelLeft, wheelRight };
enum class TerminalMouseAction : uint8_t { press, release, move };

// The bytes a key, a character, a mouse event, a paste or a change of focus sends to the program,
// as the program's modes ask for them: application cursor and keypad modes, the legacy key forms
// (no enhanced keyboard reporting is ever offered), X10, normal, button and any-event mouse
// tracking in the legacy, UTF-8, SGR and urxvt encodings, bracketed paste and focus reports.
// Owned by the terminal engine, on its thread; it keeps which mouse buttons are held.
class VtInput {
public:
    explicit VtInput(const TerminalModes& modes) : m_modes(modes) {}

    QByteArray key(TerminalKey key, TerminalModifiers modifiers) const;
    QByteArray functionKey(int number, TerminalModifiers modifiers) const;  // F1 … F20
    // A typed character (Shift already applied); Ctrl makes a control character where there is one.
    QByteArray character(char32_t cp, TerminalModifiers modifiers) const;
    QByteArray paste(const QByteArray& text) const;
    QByteArray focus(bool focused) const;
    // A mouse event at a cell (0-based); nothing when the program did not ask for it.
    QByteArray mouse(TerminalMouseAction action, TerminalMouseButton button, int row, int col,
                     TerminalModifiers modifiers);

private:
    QByteArray mouseReport(int code, bool release, int row, int col) const;

    const TerminalModes& m_modes;
    uint8_t m_held = 0;  // bit per button: left, middle, right
    int m_lastRow = -1;
    int m_lastCol = -1;
};

}  // namespace cobaltine
