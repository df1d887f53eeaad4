/*
 * Renders the wired-up terminal and its reports as text, so that two runs can be compared as plain
 * strings. Bytes go from the parser to the state machine, which changes the screen and calls back
 * into this object, where replies and OSC sequences are appended to `events`. The snapshot walks
 * scrollback and screen with the same line functions and ends with that list, so a differing
 * report shows up like a differing cell.
 */
#include "support/VtTerminal.h"

namespace testsupport {

// The members refer to one another, so their declaration order matters: screen before state, state
// before parser and input. `events` is constructed last, so the state must not report from its
// constructor.
VtTerminal::VtTerminal(int rows, int cols, int scrollbackLines)
    : screen(rows, cols, scrollbackLines), state(screen, *this), parser(state), input(state.modes()) {}

QString VtTerminal::cellText(int row, int col) const {
    const std::u32string text = screen.clusters().text(screen.row(row)[col]);
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
}

QString VtTerminal::snapshot() const {
    QString out;
    for (int line = -scrollbackCount(); line < rows(); ++line) {
        for (const cobaltine::TerminalCell& c : lineCells(line)) {
            const std::u32string text = cellText(c);
            out += QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
            out += QStringLiteral("/%1/%2.%3.%4.%5/%6.%7.%8.%9/%10.%11.%12.%13/")
                       .arg(c.attrs)
                       .arg(c.fg.kind)
                       .arg(c.fg.r)
                       .arg(c.fg.g)
                       .arg(c.fg.b)
                       .arg(c.bg.kind)
                       .arg(c.bg.r)
                       .arg(c.bg.g)
                       .arg(c.bg.b)
                       .arg(c.ul.kind)
                       .arg(c.ul.r)
                       .arg(c.ul.g)
                       .arg(c.ul.b);
            out += state.linkUri(c.link) + ' ';
        }
        out += isLineWrapped(line) ? "w\n" : "\n";
    }
    const cobaltine::TerminalModes& m = state.modes();
    // Title and icon name go in with one call, so a title that contains "%13" is not taken for a
    // placeholder.
    out += QStringLiteral("cursor %1,%2 %3 %4 alt %5 modes %6%7%8%9 %10 %11 title %12 icon %13\n")
               .arg(state.cursor().line)
               .arg(state.cursor().col)
               .arg(state.wrapPending())
               .arg(state.cursorVisible())
               .arg(state.isAltScreen())
               .arg(m.applicationCursor)
               .arg(m.applicationKeypad)
               .arg(m.bracketedPaste)
               .arg(m.focusReports)
               .arg(static_cast<int>(m.mouseTracking))
               .arg(static_cast<int>(m.mouseEncoding))
               .arg(state.title(), state.iconName());
    return out + events.join('\n');
}

bool VtTerminal::cursorInside() const {
    const cobaltine::TerminalPoint c = state.cursor();
    return c.line >= 0 && c.line < screen.rows() && c.col >= 0 && c.col < screen.cols();
}

// Percent-encoding turns control bytes into printable text, so a line feed in a reply cannot split
// its entry in the joined snapshot.
void VtTerminal::reply(const QByteArray& bytes) { events << "reply:" + QString::fromLatin1(bytes.toPercentEncoding()); }

void VtTerminal::oscSequence(int code, const QByteArray& payload) {
    events << QStringLiteral("osc%1:").arg(code) + QString::fromUtf8(payload);
}

}  // namespace testsupport
