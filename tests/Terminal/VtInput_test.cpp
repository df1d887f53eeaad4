/*
 * Checks the bytes a terminal sends to a program for keys, characters, pastes, focus changes and
 * mouse events. Program output goes into a VtTerminal first and sets its modes; the terminal's
 * input member then encodes the event under those modes and returns the bytes, which are compared
 * with literals. The modes live in the terminal, so the write has to come before the input call.
 * The key and mouse tables build a fresh terminal per case, while the paste and focus tests switch
 * modes on one terminal and depend on statement order.
 */
#include "CobaltineKit/Terminal/VtInput.h"

#include "support/VtTerminal.h"

#include <gtest/gtest.h>

#include <QByteArray>

using namespace cobaltine;
using testsupport::VtTerminal;

namespace {

constexpr TerminalModifiers kShift = shiftModifier;
constexpr TerminalModifiers kAlt = altModifier;
constexpr TerminalModifiers kCtrl = ctrlModifier;

}  // namespace

TEST(VtInput, KeysSendTheLegacyBytesForTheProgramsModes) {
    struct Case {
        const char* name;
        QByteArray modes;  // output the program wrote first
        TerminalKey key;
        TerminalModifiers modifiers;
        QByteArray expected;
    };
    // Modified cursor and editing keys carry a parameter of 1 plus shift 1, alt 2 and ctrl 4:
    // ctrl+right is 1+4, so "1;5C", and ctrl+alt+page down is 1+2+4, so "6;7~". Such a parameter
    // needs the CSI form, which is why ctrl+right keeps it under application cursor mode while
    // plain up changes to ESC O.
    const Case cases[] = {
        {"return", "", TerminalKey::enter, 0, "\r"},
        {"shift+return is a line feed", "", TerminalKey::enter, kShift, "\n"},
        {"alt+return", "", TerminalKey::enter, kAlt, "\x1b\r"},
        {"alt+shift+return, as xterm sends it", "", TerminalKey::enter, kAlt | kShift, "\x1b\r"},
        {"return in new-line mode", "\x1b[20h", TerminalKey::enter, 0, "\r\n"},
        {"keypad enter in new-line mode", "\x1b[20h", TerminalKey::keypadEnter, 0, "\r\n"},
        {"return after new-line mode ends", "\x1b[20h\x1b[20l", TerminalKey::enter, 0, "\r"},
        {"keypad enter", "", TerminalKey::keypadEnter, 0, "\r"},
        {"keypad enter, application keypad", "\x1b=", TerminalKey::keypadEnter, 0, "\x1bOM"},
        {"ctrl+keypad enter, application keypad", "\x1b=", TerminalKey::keypadEnter, kCtrl, "\r"},
        {"backspace", "", TerminalKey::backspace, 0, "\x7f"},
        {"shift+backspace", "", TerminalKey::backspace, kShift, "\x7f"},
        {"ctrl+backspace", "", TerminalKey::backspace, kCtrl, "\x08"},
        {"escape", "", TerminalKey::escape, 0, "\x1b"},
        {"shift+escape", "", TerminalKey::escape, kShift, "\x1b"},
        {"tab", "", TerminalKey::tab, 0, "\t"},
        {"shift+tab", "", TerminalKey::tab, kShift, "\x1b[Z"},
        {"up", "", TerminalKey::up, 0, "\x1b[A"},
        {"up, application cursor", "\x1b[?1h", TerminalKey::up, 0, "\x1bOA"},
        {"ctrl+right, application cursor", "\x1b[?1h", TerminalKey::right, kCtrl, "\x1b[1;5C"},
        {"shift+left", "", TerminalKey::left, kShift, "\x1b[1;2D"},
        {"home and end, application cursor", "\x1b[?1h", TerminalKey::end, 0, "\x1bOF"},
        {"delete", "", TerminalKey::del, 0, "\x1b[3~"},
        {"ctrl+alt+page down", "", TerminalKey::pageDown, kCtrl | kAlt, "\x1b[6;7~"},
        {"keypad 5", "", TerminalKey::keypad5, 0, "5"},
        {"keypad 5, application keypad", "\x1b=", TerminalKey::keypad5, 0, "\x1bOu"},
        {"keypad minus, application keypad via DECNKM", "\x1b[?66h", TerminalKey::keypadMinus, 0, "\x1bOm"},
        {"keypad equal, application keypad", "\x1b=", TerminalKey::keypadEqual, 0, "\x1bOX"},
        {"keypad back to numeric", "\x1b=\x1b>", TerminalKey::keypad0, 0, "0"},
    };
    for (const Case& c : cases) {
        // A new terminal per case keeps one case's modes, such as application keypad, from
        // reaching the next.
        VtTerminal t(5, 20);
        t.write(c.modes);
        EXPECT_EQ(t.input.key(c.key, c.modifiers), c.expected) << c.name;
    }
}

TEST(VtInput, FunctionKeysAndCharacters) {
    // One terminal serves the whole table because no case writes a mode. It must be declared
    // before the table, whose initializers already call it.
    VtTerminal t(5, 20);
    struct Case {
        const char* name;
        QByteArray actual;
        QByteArray expected;
    };
    // Ctrl keeps the low five bits of a letter, so 'c' (0x63) becomes 0x03, and alt puts ESC in
    // front of the result. Ctrl+space expects a single NUL, built with an explicit length because
    // a QByteArray made from a literal would end at the NUL and come out empty.
    const Case cases[] = {
        {"F1", t.input.functionKey(1, 0), "\x1bOP"},
        {"shift+F4", t.input.functionKey(4, kShift), "\x1b[1;2S"},
        {"F5", t.input.functionKey(5, 0), "\x1b[15~"},
        {"ctrl+F12", t.input.functionKey(12, kCtrl), "\x1b[24;5~"},
        {"F20", t.input.functionKey(20, 0), "\x1b[34~"},
        {"F21 does not exist", t.input.functionKey(21, 0), ""},
        {"a letter", t.input.character(U'a', 0), "a"},
        {"ctrl+c", t.input.character(U'c', kCtrl), "\x03"},
        {"ctrl+space", t.input.character(U' ', kCtrl), QByteArray(1, '\0')},
        {"ctrl+[ is escape", t.input.character(U'[', kCtrl), "\x1b"},
        {"ctrl+/", t.input.character(U'/', kCtrl), "\x1f"},
        {"alt+x", t.input.character(U'x', kAlt), "\x1bx"},
        {"ctrl+alt+d", t.input.character(U'd', kCtrl | kAlt), "\x1b\x04"},
        {"ctrl with a character that has no control form", t.input.character(U'é', kCtrl), "\xc3\xa9"},
        {"four UTF-8 bytes", t.input.character(U'😀', 0), "\xf0\x9f\x98\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(VtInput, PasteIsBracketedOnlyWhenAskedAndCannotEndItself) {
    VtTerminal t(5, 20);
    EXPECT_EQ(t.input.paste("ls\n"), "ls\n");
    // The end marker is removed even while bracketing is off, so the result does not depend on the
    // mode here.
    EXPECT_EQ(t.input.paste("a\x1b[201~b"), "ab");
    t.write("\x1b[?2004h");
    EXPECT_EQ(t.input.paste("ls\n"), "\x1b[200~ls\n\x1b[201~");
    // An end marker inside the text would turn the rest of the paste into typed keys.
    EXPECT_EQ(t.input.paste("a\x1b[201~rm -rf ~\n"), "\x1b[200~arm -rf ~\n\x1b[201~");
    // Resetting the mode on the same terminal shows that the markers follow its current state and
    // do not stick once enabled.
    t.write("\x1b[?2004l");
    EXPECT_EQ(t.input.paste("x"), "x");
}

TEST(VtInput, FocusIsReportedOnlyWhenAsked) {
    VtTerminal t(5, 20);
    // An empty result means there is nothing to send to the program.
    EXPECT_EQ(t.input.focus(true), "");
    t.write("\x1b[?1004h");
    EXPECT_EQ(t.input.focus(true), "\x1b[I");
    EXPECT_EQ(t.input.focus(false), "\x1b[O");
}

TEST(VtInput, MouseReportsFollowTrackingAndEncoding) {
    using A = TerminalMouseAction;
    using B = TerminalMouseButton;
    struct Event {
        A action;
        // Motion events pass B::none even during a drag; the button held comes from an earlier
        // press in the same event list.
        B button;
        // Row and column count from 0, while reports count from 1 and put the column first. They
        // may lie outside the 5 x 20 grid, as row 299 and column 399 do in the urxvt case.
        int row;
        int col;
        TerminalModifiers modifiers;
    };
    struct Case {
        const char* name;
        QByteArray modes;
        std::vector<Event> events;
        QByteArray expected;  // all reports, joined
    };
    // The legacy form adds 32 to the button code and to the 1-based column and row: a left press
    // at row 1, column 2 gives 32, 35, 34, that is " #\"". A release is code 3, and ctrl adds 16,
    // so 3+16+32 is '3'. Motion adds 32 and alt 8, hence 3+32+8 = 43 for a buttonless move. Column
    // 300 becomes 333, too large for one byte, so the legacy form sends nothing and the UTF-8 form
    // sends C5 8D. A repeated move within one cell is reported once.
    const Case cases[] = {
        {"nothing without tracking", "", {{A::press, B::left, 0, 0, 0}, {A::release, B::left, 0, 0, 0}}, ""},
        {"X10: presses only, no modifiers",
         "\x1b[?9h",
         {{A::press, B::left, 1, 2, kShift}, {A::release, B::left, 1, 2, 0}},
         "\x1b[M #\""},
        {"normal: press and release",
         "\x1b[?1000h",
         {{A::press, B::right, 0, 0, 0}, {A::release, B::right, 0, 0, 0}},
         "\x1b[M\"!!\x1b[M#!!"},
        {"a release keeps its modifiers", "\x1b[?1000h", {{A::release, B::left, 0, 0, kCtrl}}, "\x1b[M3!!"},
        {"normal: motion is not reported",
         "\x1b[?1000h",
         {{A::press, B::left, 0, 0, 0}, {A::move, B::none, 0, 1, 0}},
         "\x1b[M !!"},
        {"button tracking: motion with a button held",
         "\x1b[?1002h\x1b[?1006h",
         {{A::move, B::none, 0, 1, 0},
          {A::press, B::left, 0, 1, 0},
          {A::move, B::none, 0, 2, 0},
          {A::move, B::none, 0, 2, 0},
          {A::release, B::left, 0, 2, 0},
          {A::move, B::none, 0, 3, 0}},
         "\x1b[<0;2;1M\x1b[<32;3;1M\x1b[<0;3;1m"},
        {"any-event tracking: motion without a button",
         "\x1b[?1003h\x1b[?1006h",
         {{A::move, B::none, 4, 5, kAlt}},
         "\x1b[<43;6;5M"},
        {"wheel",
         "\x1b[?1000h\x1b[?1006h",
         {{A::press, B::wheelUp, 0, 0, 0}, {A::press, B::wheelDown, 0, 0, 0}, {A::release, B::wheelDown, 0, 0, 0}},
         "\x1b[<64;1;1M\x1b[<65;1;1M"},
        {"urxvt", "\x1b[?1000h\x1b[?1015h", {{A::press, B::middle, 299, 399, 0}}, "\x1b[33;400;300M"},
        {"UTF-8 positions past 223", "\x1b[?1000h\x1b[?1005h", {{A::press, B::left, 0, 300, 0}}, "\x1b[M \xc5\x8d!"},
        {"legacy positions past 223 cannot be told", "\x1b[?1000h", {{A::press, B::left, 0, 300, 0}}, ""},
        {"turning an encoding off returns to legacy",
         "\x1b[?1000h\x1b[?1006h\x1b[?1006l",
         {{A::press, B::left, 0, 0, 0}},
         "\x1b[M !!"},
        {"turning tracking off", "\x1b[?1000h\x1b[?1000l", {{A::press, B::left, 0, 0, 0}}, ""},
    };
    for (const Case& c : cases) {
        VtTerminal t(5, 20);
        t.write(c.modes);
        QByteArray all;
        // The events share one terminal, so a press decides how later moves are reported. An event
        // without a report adds nothing, which is how the table expresses silence.
        for (const Event& e : c.events) all += t.input.mouse(e.action, e.button, e.row, e.col, e.modifiers);
        // Percent-encoding both sides keeps the comparison exact and makes ESC and high bytes
        // readable in a failure message.
        EXPECT_EQ(all.toPercentEncoding(), c.expected.toPercentEncoding()) << c.name;
    }
}
