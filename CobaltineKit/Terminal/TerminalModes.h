#pragma once

#include <cstdint>

namespace cobaltine {

// Which mouse events a program asked for (DEC modes 9, 1000, 1002, 1003).
enum class TerminalMouseTracking : uint8_t { none, x10, normal, buttons, any };
// How mouse reports are written (the legacy bytes, or DEC modes 1005, 1006, 1015).
enum class TerminalMouseEncoding : uint8_t { legacy, utf8, sgr, urxvt };

// The modes a program sets that change what the keyboard, the mouse, a paste and focus send.
// Held by VtState, read by VtInput, on the engine's thread.
struct TerminalModes {
    bool applicationCursor = false;  // DECCKM
    bool applicationKeypad = false;  // DECKPAM / DECNKM
    bool bracketedPaste = false;     // 2004
    bool focusReports = false;       // 1004
    bool newLine = false;            // LNM: LF also returns the carriage, Return sends CR LF
    TerminalMouseTracking mouseTracking = TerminalMouseTracking::none;
    TerminalMouseEncoding mouseEncoding = TerminalMouseEncoding::legacy;

    bool operator==(const TerminalModes&) const = default;
};

}  // namespace cobaltine
