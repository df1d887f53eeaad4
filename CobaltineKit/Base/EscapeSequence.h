#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <string_view>

namespace cobaltine {

// Where a terminal escape sequence ends, for the units that turn terminal output into plain text (the
// output watcher, the resume-failure detector); the terminal's escape guard keeps its own state machine.
// After ESC, "[" starts a control sequence that ends with a final byte from 0x40 to 0x7E; the reader
// names the introducers of strings (ended by BEL or ESC "\") and those that take one more character;
// any other escape is two characters long. Pure functions, any thread.
struct EscapeSequence {
    struct Rules {
        std::string_view strings;      // e.g. "]" for operating-system commands
        std::string_view designators;  // e.g. "(" for a character-set selection
    };

    qsizetype end = -1;      // index just past the sequence; -1 when the text ends before the sequence does
    char16_t finalByte = 0;  // the final byte of a control sequence, else 0

    bool isFinished() const { return end >= 0; }

    // The sequence whose ESC is at `escape`.
    static EscapeSequence starting(QByteArrayView text, qsizetype escape, const Rules& rules);
    static EscapeSequence starting(QStringView text, qsizetype escape, const Rules& rules);
};

}  // namespace cobaltine
