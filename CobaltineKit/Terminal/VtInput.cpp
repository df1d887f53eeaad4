/*
 * Encodes keys, typed characters, pastes, focus changes and mouse events as the bytes a terminal
 * program reads. The modes in m_modes choose between the forms of a sequence, and an empty result
 * means there is nothing to send. Keys and characters depend only on their arguments and the
 * modes. Mouse events also depend on earlier ones, through the held buttons and the last reported
 * cell, so they must arrive in order, even while tracking is off.
 */
#include "CobaltineKit/Terminal/VtInput.h"

#include "CobaltineKit/Base/Utf8.h"

#include <string>

namespace cobaltine {

namespace {

// The modifier parameter is the modifier bits plus one and needs a number before it, so a missing
// number becomes 1. Number 3 with '~' gives ESC [ 3 ~, and with a modifier value of 1 it gives ESC
// [ 3 ; 2 ~.
QByteArray modified(const char* prefix, int number, TerminalModifiers modifiers, char finalByte) {
    QByteArray out = prefix;
    if (number > 0 || modifiers) out += QByteArray::number(number > 0 ? number : 1);
    if (modifiers) out += ';' + QByteArray::number(1 + modifiers);
    return out + finalByte;
}

// Cursor-style keys: SS3 in application mode when unmodified, else CSI with the modifier parameter.
QByteArray cursorKey(char finalByte, bool application, TerminalModifiers modifiers) {
    if (!modifiers) return QByteArray(application ? "\x1bO" : "\x1b[") + finalByte;
    return modified("\x1b[", 1, modifiers, finalByte);
}

// Alt is sent as an ESC before the bytes; the other modifiers must already be worked into them by
// the caller.
QByteArray withAlt(QByteArray bytes, TerminalModifiers modifiers) {
    return (modifiers & altModifier) ? "\x1b" + bytes : bytes;
}

// Without SGR a release does not say which button: button 3, the modifiers kept.
int legacyCode(int code, bool release) { return release ? (code & ~3) | 3 : code; }

QByteArray utf8(char32_t cp) {
    std::string out;
    Utf8::append(out, cp);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

QByteArray VtInput::key(TerminalKey key, TerminalModifiers modifiers) const {
    const bool appCursor = m_modes.applicationCursor;
    switch (key) {
    // Shift+Return (Shift alone) is a line feed: a new line inside an agent's prompt rather than a submit.
    case TerminalKey::enter:
        if (modifiers == shiftModifier) return "\n";
        return withAlt(m_modes.newLine ? "\r\n" : "\r", modifiers);
    case TerminalKey::keypadEnter:
        // Alt does not keep the keypad's Enter from its application form, but it is not sent along
        // there either.
        if (m_modes.applicationKeypad && !(modifiers & (ctrlModifier | shiftModifier))) return "\x1bOM";
        return withAlt(m_modes.newLine ? "\r\n" : "\r", modifiers);
    case TerminalKey::tab:
        if (modifiers & shiftModifier) return withAlt("\x1b[Z", modifiers);
        return withAlt("\t", modifiers);
    case TerminalKey::backspace: return withAlt((modifiers & ctrlModifier) ? "\x08" : "\x7f", modifiers);
    case TerminalKey::escape: return withAlt("\x1b", modifiers);
    case TerminalKey::up: return cursorKey('A', appCursor, modifiers);
    case TerminalKey::down: return cursorKey('B', appCursor, modifiers);
    case TerminalKey::right: return cursorKey('C', appCursor, modifiers);
    case TerminalKey::left: return cursorKey('D', appCursor, modifiers);
    case TerminalKey::home: return cursorKey('H', appCursor, modifiers);
    case TerminalKey::end: return cursorKey('F', appCursor, modifiers);
    case TerminalKey::insert: return modified("\x1b[", 2, modifiers, '~');
    case TerminalKey::del: return modified("\x1b[", 3, modifiers, '~');
    case TerminalKey::pageUp: return modified("\x1b[", 5, modifiers, '~');
    case TerminalKey::pageDown: return modified("\x1b[", 6, modifiers, '~');
    default: break;
    }
    // The rest of the keypad: SS3 sequences in application mode, else the characters on the keys.
    static const char application[] = "pqrstuvwxyjklmnoX";  // 0-9 * + , - . / =
    static const char numeric[] = "0123456789*+,-./=";
    // A key that sorts before keypad0 gives a negative difference, which becomes a huge unsigned
    // value and is turned away below. The keys from keypad0 on must stay in the order of both
    // tables: offset 7 sends 'w' in the application form and '7' otherwise.
    const auto index = static_cast<std::size_t>(static_cast<int>(key) - static_cast<int>(TerminalKey::keypad0));
    const std::size_t slot = key == TerminalKey::keypadEqual ? 16 : index;
    if (slot > 16) return {};
    if (m_modes.applicationKeypad && !modifiers) return QByteArray("\x1bO") + application[slot];
    return withAlt(QByteArray(1, numeric[slot]), modifiers);
}

QByteArray VtInput::functionKey(int number, TerminalModifiers modifiers) const {
    // Indexed by number - 1: F5 sends 15 and F11 sends 23. The codes skip some values, so they
    // can't be computed from the number. The four leading zeros are not used, as F1 to F4 return
    // before the lookup.
    static const int codes[] = {0, 0, 0, 0, 15, 17, 18, 19, 20, 21, 23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    if (number < 1 || number > 20) return {};
    if (number <= 4) {
        const char finalByte = static_cast<char>('P' + number - 1);
        return modifiers ? modified("\x1b[", 1, modifiers, finalByte) : QByteArray("\x1bO") + finalByte;
    }
    return modified("\x1b[", codes[number - 1], modifiers, '~');
}

QByteArray VtInput::character(char32_t cp, TerminalModifiers modifiers) const {
    if (modifiers & ctrlModifier) {
        // The control byte of a letter is its low five bits, so 'c' and 'C' both give 0x03. Digits
        // 3 to 7 stand in for the bytes 0x1B to 0x1F.
        char32_t control = cp;
        if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '[' && cp <= '_') || cp == '@')
            control = cp & 0x1F;
        else if (cp == ' ' || cp == '2')
            control = 0;
        else if (cp >= '3' && cp <= '7')
            control = cp - '3' + 0x1B;
        else if (cp == '8' || cp == '?')
            control = 0x7F;
        else if (cp == '/')
            control = 0x1F;
        else if (cp == '~')
            control = 0x1E;
        // A character without a control form falls through and goes out as itself: Ctrl+1 sends
        // "1". The array is built with a length because Ctrl+Space is a single zero byte, which a
        // C string would lose.
        if (control != cp) return withAlt(QByteArray(1, static_cast<char>(control)), modifiers);
    }
    return withAlt(utf8(cp), modifiers);
}

QByteArray VtInput::paste(const QByteArray& text) const {
    // The end marker inside pasted text would end a paste early and turn the rest into keys; it goes
    // also when the program has not asked for bracketed paste yet (it may ask before it reads).
    QByteArray body = text;
    body.replace("\x1b[201~", "");
    if (!m_modes.bracketedPaste) return body;
    return "\x1b[200~" + body + "\x1b[201~";
}

QByteArray VtInput::focus(bool focused) const {
    if (!m_modes.focusReports) return {};
    return focused ? "\x1b[I" : "\x1b[O";
}

QByteArray VtInput::mouse(TerminalMouseAction action, TerminalMouseButton button, int row, int col,
                          TerminalModifiers modifiers) {
    using Tracking = TerminalMouseTracking;
    const Tracking tracking = m_modes.mouseTracking;
    const int index = button == TerminalMouseButton::left     ? 0
                      : button == TerminalMouseButton::middle ? 1
                      : button == TerminalMouseButton::right  ? 2
                                                              : -1;
    // Relies on the wheel buttons coming last in the enum, from wheelUp on; their order there also
    // sets their codes, counted up from 64.
    const bool wheel = button >= TerminalMouseButton::wheelUp;
    // Held buttons are followed even when nothing is reported, so motion reports know them.
    if (index >= 0 && action == TerminalMouseAction::press) m_held = static_cast<uint8_t>(m_held | (1 << index));
    if (index >= 0 && action == TerminalMouseAction::release) m_held = static_cast<uint8_t>(m_held & ~(1 << index));
    if (tracking == Tracking::none) return {};

    int mods = 0;
    // X10 tracking reports presses alone, without modifiers.
    if (tracking != Tracking::x10) {
        if (modifiers & shiftModifier) mods |= 4;
        if (modifiers & altModifier) mods |= 8;
        if (modifiers & ctrlModifier) mods |= 16;
    }
    switch (action) {
    case TerminalMouseAction::press: {
        const int code =
            wheel ? 64 + (static_cast<int>(button) - static_cast<int>(TerminalMouseButton::wheelUp)) : index;
        if (code < 0) return {};
        m_lastRow = row;
        m_lastCol = col;
        return mouseReport(code | mods, false, row, col);
    }
    case TerminalMouseAction::release:
        if (tracking == Tracking::x10 || wheel || index < 0) return {};
        m_lastRow = row;
        m_lastCol = col;
        return mouseReport(index | mods, true, row, col);
    case TerminalMouseAction::move: {
        // Movement inside the cell last reported is dropped, so a report goes out only when the
        // pointer reaches another cell.
        if (row == m_lastRow && col == m_lastCol) return {};
        // With several buttons held, left goes before middle and middle before right; 3 means
        // none. Motion adds 32, so dragging with the right button gives 34 and moving with no
        // button gives 35.
        const int held = (m_held & 1) ? 0 : (m_held & 2) ? 1 : (m_held & 4) ? 2 : 3;
        if (tracking == Tracking::any || (tracking == Tracking::buttons && held != 3)) {
            m_lastRow = row;
            m_lastCol = col;
            return mouseReport((held + 32) | mods, false, row, col);
        }
        return {};
    }
    }
    return {};
}

// Positions come in counted from 0 and go out counted from 1. A left press at row 0, column 4 is
// ESC [ < 0 ; 5 ; 1 M in SGR form; the legacy form adds 32 to each value and sends the bytes 32,
// 37 and 33 after ESC [ M.
QByteArray VtInput::mouseReport(int code, bool release, int row, int col) const {
    const int x = col + 1;
    const int y = row + 1;
    switch (m_modes.mouseEncoding) {
    case TerminalMouseEncoding::sgr:
        // SGR tells a release by the final 'm', so the code can still name the button.
        return "\x1b[<" + QByteArray::number(code) + ';' + QByteArray::number(x) + ';' + QByteArray::number(y) +
               (release ? 'm' : 'M');
    case TerminalMouseEncoding::urxvt:
        // The final byte is 'M' for a release too, so only the code tells it: right with Ctrl is
        // 18, becomes 19 on release, and is sent as 51.
        return "\x1b[" + QByteArray::number(legacyCode(code, release) + 32) + ';' + QByteArray::number(x) + ';' +
               QByteArray::number(y) + 'M';
    case TerminalMouseEncoding::utf8: {
        // 2047 is the largest code point that UTF-8 writes in two bytes; a position beyond it gets
        // no report.
        if (x + 32 > 2047 || y + 32 > 2047) return {};
        return "\x1b[M" + utf8(static_cast<char32_t>(legacyCode(code, release) + 32)) +
               utf8(static_cast<char32_t>(x + 32)) + utf8(static_cast<char32_t>(y + 32));
    }
    case TerminalMouseEncoding::legacy:
    default: {
        // One byte per value: positions past column or row 223 cannot be told.
        if (x + 32 > 255 || y + 32 > 255) return {};
        QByteArray out = "\x1b[M";
        out += static_cast<char>(legacyCode(code, release) + 32);
        out += static_cast<char>(x + 32);
        out += static_cast<char>(y + 32);
        return out;
    }
    }
}

}  // namespace cobaltine
