// VtState: escape and control sequences that move the cursor, edit the screen and set modes.
#include "CobaltineKit/Terminal/VtState.h"

#include <algorithm>

namespace cobaltine {

// ---- escape sequences ----

void VtState::escape(const VtSequence& seq) {
    // Any sequence with an intermediate is settled in this block and never reaches the switch.
    // Without that, ESC # 8 would restore the cursor like ESC 8 instead of drawing the alignment
    // pattern. Unknown intermediates are dropped.
    const std::string_view inter = seq.intermediate();
    if (!inter.empty()) {
        if (inter == "#" && seq.finalByte == '8')
            alignmentPattern();
        else if (inter.size() == 1 && inter[0] >= '(' && inter[0] <= '+')
            escapeCharset(seq);
        return;
    }
    switch (seq.finalByte) {
    case '7': saveCursor(); break;
    case '8': restoreCursor(); break;
    case 'D': lineFeed(); break;
    case 'E':
        lineFeed();
        carriageReturn();
        break;
    case 'H':
        // A cursor column past the end of m_tabs gets no stop, as the vector is not grown here.
        if (m_col < static_cast<int>(m_tabs.size())) m_tabs[static_cast<std::size_t>(m_col)] = 1;
        break;
    case 'M': reverseIndex(); break;
    // A single shift stores a charset slot number, in the same numbering as m_gl, and leaves m_gl
    // alone. softReset stores -1 for no shift.
    case 'N': m_singleShift = 2; break;
    case 'O': m_singleShift = 3; break;
    case 'c': fullReset(); break;
    case '=': m_modes.applicationKeypad = true; break;
    case '>': m_modes.applicationKeypad = false; break;
    case 'n': m_gl = 2; break;
    case 'o': m_gl = 3; break;
    default: break;
    }
}

void VtState::escapeCharset(const VtSequence& seq) {
    // escape has already checked for exactly one intermediate from '(' to '+', so the slot is 0 to
    // 3: '(' gives 0 and '+' gives 3. Calling this without that check could index outside
    // m_charsets.
    const auto slot = static_cast<std::size_t>(seq.intermediates[0] - '(');
    // An unknown final byte selects ascii; it does not keep the slot's earlier charset.
    m_charsets[slot] = seq.finalByte == '0'   ? Charset::decGraphics
                       : seq.finalByte == 'A' ? Charset::british
                                              : Charset::ascii;
}

// ---- control sequences ----

void VtState::csi(const VtSequence& seq) {
    const VtParams& p = seq.params;
    const std::string_view inter = seq.intermediate();
    if (seq.leader == 0 && inter.empty()) {
        // csiEdit goes first and returns false for a final byte it does not handle, which then
        // goes to csiCursor. A final byte added to csiEdit therefore hides a case of the same
        // letter in csiCursor.
        if (csiEdit(seq, p)) return;
        csiCursor(seq, p);
        return;
    }
    const char f = seq.finalByte;
    if (inter.empty()) {
        if (seq.leader == '?') {
            if (f == 'h' || f == 'l')
                setModes(p, true, f == 'h');
            else if (f == 'J')
                eraseDisplay(p.raw(0), true);
            else if (f == 'K')
                eraseLine(p.raw(0), true);
            else if (f == 'n')
                deviceStatus(seq, p);
            else if (f == 'W' && p.raw(0) == 5)
                resetTabs(0);
        } else if (seq.leader == '>' || seq.leader == '=') {
            if (f == 'c')
                deviceAttributes(seq);
            else if (f == 'q' && seq.leader == '>' && p.raw(0) == 0)
                m_events.reply("\x1bP>|Mirvel\x1b\\");
        }
        return;
    }
    if (inter == " " && f == 'q' && seq.leader == 0)
        setCursorStyle(p.raw(0));
    else if (inter == "\"" && f == 'q' && seq.leader == 0) {
        // Only the value 1 protects the cells written from now on; other values clear the bit. The
        // remaining pen attributes are kept, and the cast narrows the int that the bit operators
        // produce.
        const bool on = p.raw(0) == 1;
        m_pen.attrs = static_cast<uint16_t>(on ? m_pen.attrs | TerminalCell::protectedCell
                                               : m_pen.attrs & ~TerminalCell::protectedCell);
    } else if (inter == "!" && f == 'p' && seq.leader == 0) {
        softReset();
    } else if (inter == "$" && f == 'p' && (seq.leader == 0 || seq.leader == '?')) {
        reportMode(p.raw(0), seq.leader == '?');
    }
}

// Sequences that change cells; false when the final byte is not one of them.
bool VtState::csiEdit(const VtSequence& seq, const VtParams& p) {
    // The count defaults to 1. Cases where 0 has a meaning of its own, such as J, K and g, read
    // raw(0) instead.
    const int n = p.at(0, 1);
    switch (seq.finalByte) {
    case '@':
        // Outside the margins no cell moves, but a pending wrap is still dropped.
        if (insideMargins()) m_screen.insertCells(m_row, m_col, rightEdge(), n, blank());
        m_wrapPending = false;
        return true;
    case 'P':
        if (insideMargins()) m_screen.deleteCells(m_row, m_col, rightEdge(), n, blank());
        m_wrapPending = false;
        return true;
    // The count is capped before it is added, so a huge one cannot overflow int: with 80 columns
    // and m_col 10, a count of 2000000000 gives an end of 90.
    case 'X': m_screen.erase(m_row, m_col, m_col + std::min(n, m_screen.cols()), blank()); return true;
    case 'J': eraseDisplay(p.raw(0), false); return true;
    case 'K': eraseLine(p.raw(0), false); return true;
    case 'L':
    case 'M':
        // Lines are inserted or deleted only with the cursor inside the scroll region. The scroll
        // starts at m_row, not m_top, so the lines above the cursor stay where they are.
        if (m_row >= m_top && m_row <= m_bottom && insideMargins()) {
            if (seq.finalByte == 'L')
                scrollRegionDown(m_row, n);
            else if (fullWidthMargins())
                m_screen.scrollUp(m_row, m_bottom + 1, n, blank(), false);
            else
                scrollRegionUp(m_row, n);
            m_col = m_left;
            m_wrapPending = false;
        }
        return true;
    case 'S': scrollRegionUp(m_top, n); return true;
    case 'T':
        // With more than one parameter this final byte is xterm's highlight mouse tracking, which
        // must not scroll the screen.
        if (p.count <= 1) scrollRegionDown(m_top, n);
        return true;
    case 'b':
        // Only the graphic character right before REP: after anything else in between, nothing.
        if (m_repeatable != 0) {
            // Character and width are taken out before the loop, so it does not depend on what
            // printCluster does to that state. Clearing m_repeatable keeps a second REP from
            // repeating the same character. The count is capped at the number of columns: with 80
            // columns, 1000 prints 80.
            const char32_t ch = std::exchange(m_repeatable, 0);
            const int width = m_lastWidth;
            for (int i = std::min(n, m_screen.cols()); i > 0; --i) printCluster(ch, width);
            m_lastChar = 0;  // the repeats are no character of the stream for a later REP
        }
        return true;
    case 'r': setMargins(p); return true;
    case 's':
        // The same final byte has two meanings, and mode 69 picks one. While that mode is on, a
        // cursor is saved with ESC 7 or mode 1048 instead.
        if (m_leftRightMode)
            setLeftRightMargins(p);
        else
            saveCursor();
        return true;
    case 'u':
        if (p.count == 0) restoreCursor();
        return true;
    case 'g':
        if (p.raw(0) == 0 && m_col < static_cast<int>(m_tabs.size()))
            m_tabs[static_cast<std::size_t>(m_col)] = 0;
        else if (p.raw(0) == 3)
            std::fill(m_tabs.begin(), m_tabs.end(), 0);
        return true;
    case 'h':
    case 'l': setModes(p, false, seq.finalByte == 'h'); return true;
    case 'm': sgr(p); return true;
    case 'n': deviceStatus(seq, p); return true;
    case 'c':
        if (p.raw(0) == 0) deviceAttributes(seq);
        return true;
    default: return false;
    }
}

void VtState::csiCursor(const VtSequence& seq, const VtParams& p) {
    const int n = p.at(0, 1);
    const int rows = m_screen.rows();
    const int cols = m_screen.cols();
    switch (seq.finalByte) {
    // A cursor at or below the top margin stops there; one already above it can go on to the top
    // of the screen. With m_top 5 and a count of 10, row 8 goes to 5 and row 3 goes to 0. The
    // other directions treat their margins the same way.
    case 'A': moveTo(std::max(m_row - n, m_row >= m_top ? m_top : 0), m_col); break;
    case 'B':
    case 'e': moveTo(std::min(m_row + n, m_row <= m_bottom ? m_bottom : rows - 1), m_col); break;
    case 'C':
    case 'a': moveTo(m_row, std::min(m_col + n, m_col <= m_right ? m_right : cols - 1)); break;
    case 'D': moveTo(m_row, std::max(m_col - n, m_col >= m_left ? m_left : 0)); break;
    case 'E':
        moveTo(std::min(m_row + n, m_row <= m_bottom ? m_bottom : rows - 1), m_col);
        carriageReturn();
        break;
    case 'F':
        moveTo(std::max(m_row - n, m_row >= m_top ? m_top : 0), m_col);
        carriageReturn();
        break;
    case 'G':
    // Only the column is addressed and the row must stay. In origin mode addresses count from the
    // margins, so the row is made relative first: with m_top 5, row 8 is passed as 3.
    case '`': moveToAddressed(m_origin ? m_row - m_top : m_row, n - 1); break;
    case 'd': moveToAddressed(n - 1, m_origin ? m_col - m_left : m_col); break;
    case 'H':
    // Parameters count from 1 and default to 1, so a bare H goes home and 5;10 becomes row 4,
    // column 9.
    case 'f': moveToAddressed(p.at(0, 1) - 1, p.at(1, 1) - 1); break;
    case 'I': tabForward(n); break;
    case 'Z': tabBackward(n); break;
    default: break;
    }
}

void VtState::eraseDisplay(int mode, bool selective) {
    const int rows = m_screen.rows();
    const int cols = m_screen.cols();
    const TerminalCell cell = blank();
    // End columns are exclusive, and both partial modes include the cursor cell. With the cursor
    // at row 2, column 4, mode 0 erases row 2 from column 4 and all rows below; mode 1 erases rows
    // 0 and 1, then columns 0 to 4 of row 2. Margins are ignored and the cursor does not move, so
    // callers that want it home move it themselves.
    switch (mode) {
    case 0:
        m_screen.erase(m_row, m_col, cols, cell, selective);
        for (int r = m_row + 1; r < rows; ++r) m_screen.erase(r, 0, cols, cell, selective);
        break;
    case 1:
        for (int r = 0; r < m_row; ++r) m_screen.erase(r, 0, cols, cell, selective);
        m_screen.erase(m_row, 0, m_col + 1, cell, selective);
        break;
    case 2:
        for (int r = 0; r < rows; ++r) m_screen.erase(r, 0, cols, cell, selective);
        break;
    // This clears the scrollback and leaves the visible rows alone; the selective form does
    // nothing.
    case 3:
        if (!selective) m_screen.scrollback().clear();
        break;
    default: break;
    }
}

void VtState::eraseLine(int mode, bool selective) {
    const int cols = m_screen.cols();
    switch (mode) {
    case 0: m_screen.erase(m_row, m_col, cols, blank(), selective); break;
    case 1: m_screen.erase(m_row, 0, m_col + 1, blank(), selective); break;
    case 2: m_screen.erase(m_row, 0, cols, blank(), selective); break;
    default: break;
    }
}

void VtState::setMargins(const VtParams& p) {
    const int rows = m_screen.rows();
    // Missing parameters mean the full height, and values are clamped before they become
    // zero-based. With 24 rows, 5;30 gives 4 and 23. 10;10 gives 9 and 9 and is refused, leaving
    // the old margins and the cursor as they were.
    const int top = std::clamp(p.at(0, 1), 1, rows) - 1;
    const int bottom = std::clamp(p.at(1, rows), 1, rows) - 1;
    // A region needs two lines, but the whole screen is one even when it has one line only.
    if (top >= bottom && rows > 1) return;
    m_top = top;
    m_bottom = bottom;
    // The margins must be stored before this, because in origin mode home is the corner of the new
    // region.
    moveToAddressed(0, 0);
}

void VtState::setLeftRightMargins(const VtParams& p) {
    const int cols = m_screen.cols();
    const int left = std::clamp(p.at(0, 1), 1, cols) - 1;
    const int right = std::clamp(p.at(1, cols), 1, cols) - 1;
    if (left >= right && cols > 1) return;
    m_left = left;
    m_right = right;
    moveToAddressed(0, 0);
}

// ---- modes ----

void VtState::setModes(const VtParams& p, bool priv, bool on) {
    // Parameters are applied in order, so a later mode acts on the state an earlier one left. An
    // empty list changes nothing.
    for (int i = 0; i < p.count; ++i) {
        const int mode = p.raw(i);
        if (priv) {
            setDecMode(mode, on);
        } else if (mode == 4) {
            m_insert = on;
        } else if (mode == 20) {
            m_modes.newLine = on;
        }
    }
}

void VtState::setDecMode(int mode, bool on) {
    using Tracking = TerminalMouseTracking;
    using Encoding = TerminalMouseEncoding;
    // One field holds the tracking mode, so setting one replaces another, and resetting any of
    // them turns tracking off: with 1003 set, resetting 1000 ends it too.
    const auto tracking = [&](Tracking t) { m_modes.mouseTracking = on ? t : Tracking::none; };
    // Unlike tracking, a reset counts only for the encoding in use: with 1006 set, resetting 1005
    // leaves sgr in place.
    const auto encoding = [&](Encoding e) {
        if (on)
            m_modes.mouseEncoding = e;
        else if (m_modes.mouseEncoding == e)
            m_modes.mouseEncoding = Encoding::legacy;
    };
    switch (mode) {
    case 1: m_modes.applicationCursor = on; break;
    case 3: columnMode(); break;
    case 5:
        // The flag changes how every cell looks without changing the cells, so a real change has
        // to damage the whole screen.
        if (m_reverseVideo != on) m_screen.damageAll();
        m_reverseVideo = on;
        break;
    case 6:
        m_origin = on;
        // The flag is stored first because home depends on it.
        moveToAddressed(0, 0);
        break;
    case 7:
        // Without autowrap the flag only marks the character just written in the last column, which
        // must not become a wrap when autowrap returns.
        if (on != m_autowrap) m_wrapPending = false;
        m_autowrap = on;
        break;
    case 9: tracking(Tracking::x10); break;
    case 12: m_cursorBlink = on; break;
    case 25: m_cursorVisible = on; break;
    case 47: switchScreen(on, false); break;
    case 66: m_modes.applicationKeypad = on; break;
    case 69:
        m_leftRightMode = on;
        // csiCursor reads m_left and m_right whether or not this mode is on, so old margins left
        // here would go on limiting the cursor.
        if (!on) {
            m_left = 0;
            m_right = m_screen.cols() - 1;
        }
        break;
    case 1000: tracking(Tracking::normal); break;
    case 1002: tracking(Tracking::buttons); break;
    case 1003: tracking(Tracking::any); break;
    case 1004: m_modes.focusReports = on; break;
    case 1005: encoding(Encoding::utf8); break;
    case 1006: encoding(Encoding::sgr); break;
    case 1015: encoding(Encoding::urxvt); break;
    case 1047:
        // The alternate screen is erased before the switch, since eraseDisplay works on the active
        // screen and would otherwise wipe the main one.
        if (!on && m_screen.isAltActive()) eraseDisplay(2, false);
        switchScreen(on, on);
        break;
    case 1048:
        if (on)
            saveCursor();
        else
            restoreCursor();
        break;
    case 1049:
        if (on) {
            // A repeated set is ignored; it would erase what is on the alternate screen and
            // overwrite that screen's saved cursor.
            if (m_screen.isAltActive()) break;
            // saveCursor picks its slot by the active screen, so it runs before the switch. On the
            // way back restoreCursor runs after the switch, to read that same slot.
            saveCursor();
            switchScreen(true, true);
        } else if (m_screen.isAltActive()) {
            switchScreen(false, false);
            restoreCursor();
        }
        break;
    case 2004: m_modes.bracketedPaste = on; break;
    case 2026:
        // Repeated sets keep the first start time, so they cannot prolong a synchronized update.
        if (on && !m_synchronized) m_synchronizedSince = std::chrono::steady_clock::now();
        m_synchronized = on;
        break;
    case 2031: m_colorSchemeReports = on; break;
    default: break;
    }
}

void VtState::reportMode(int mode, bool priv) {
    // 1 set, 2 reset, 0 not recognised.
    int state = 0;
    if (priv) {
        const TerminalModes& m = m_modes;
        const auto flag = [](bool on) { return on ? 1 : 2; };
        switch (mode) {
        case 1: state = flag(m.applicationCursor); break;
        // setDecMode stores nothing for this mode, so it reads as reset even after a set.
        case 3: state = 2; break;
        case 5: state = flag(m_reverseVideo); break;
        case 6: state = flag(m_origin); break;
        case 7: state = flag(m_autowrap); break;
        case 9: state = flag(m.mouseTracking == TerminalMouseTracking::x10); break;
        case 12: state = flag(m_cursorBlink); break;
        case 25: state = flag(m_cursorVisible); break;
        // These modes share one state: entering the alternate screen through any of them makes all
        // three report as set.
        case 47:
        case 1047:
        case 1049: state = flag(m_screen.isAltActive()); break;
        case 66: state = flag(m.applicationKeypad); break;
        case 69: state = flag(m_leftRightMode); break;
        case 1000: state = flag(m.mouseTracking == TerminalMouseTracking::normal); break;
        case 1002: state = flag(m.mouseTracking == TerminalMouseTracking::buttons); break;
        case 1003: state = flag(m.mouseTracking == TerminalMouseTracking::any); break;
        case 1004: state = flag(m.focusReports); break;
        case 1005: state = flag(m.mouseEncoding == TerminalMouseEncoding::utf8); break;
        case 1006: state = flag(m.mouseEncoding == TerminalMouseEncoding::sgr); break;
        case 1015: state = flag(m.mouseEncoding == TerminalMouseEncoding::urxvt); break;
        case 2004: state = flag(m.bracketedPaste); break;
        case 2026: state = flag(m_synchronized); break;
        case 2031: state = flag(m_colorSchemeReports); break;
        default: break;
        }
    } else if (mode == 4) {
        state = m_insert ? 1 : 2;
    } else if (mode == 20) {
        state = m_modes.newLine ? 1 : 2;
    }
    // A reply goes out even for an unknown mode, with state 0. For private mode 25 with the cursor
    // visible it is ESC [ ? 25 ; 1 $ y.
    m_events.reply(QByteArray("\x1b[") + (priv ? "?" : "") + QByteArray::number(mode) + ';' +
                   QByteArray::number(state) + "$y");
}

// ---- screens, saved cursors and resets ----

void VtState::switchScreen(bool alt, bool clear) {
    // The erase comes after the switch so that it hits the alternate screen. It also runs when
    // that screen was already active, and the main screen is never cleared here.
    if (alt != m_screen.isAltActive()) m_screen.setAltActive(alt);
    if (alt && clear) eraseDisplay(2, false);
}

void VtState::saveCursor() {
    SavedCursor& saved = m_saved[m_screen.isAltActive() ? 1 : 0];
    // The values go in by position, so their order must match the fields of SavedCursor. The
    // leading true marks the slot as filled, and restoreCursor tests it.
    saved = {true, m_row, m_col, m_wrapPending, m_origin, m_pen, m_charsets, m_gl};
}

void VtState::restoreCursor() {
    const SavedCursor& saved = m_saved[m_screen.isAltActive() ? 1 : 0];
    if (!saved.valid) {
        // Nothing saved: home, as a new terminal's saved cursor is.
        m_origin = false;
        moveTo(0, 0);
        const uint16_t link = m_pen.link;
        m_pen = TerminalCell{};
        m_pen.link = link;
        m_charsets = {};
        m_gl = 0;
        return;
    }
    const uint16_t link = m_pen.link;  // a link is not part of what is saved
    m_pen = saved.pen;
    m_pen.link = link;
    m_charsets = saved.charsets;
    m_gl = saved.gl;
    m_origin = saved.origin;
    moveTo(saved.row, saved.col);
    // This is decided after the move: the wrap returns only with autowrap on and the cursor really
    // in its saved column. If a wrap saved at column 79 ends up at column 59, it is dropped.
    m_wrapPending = saved.wrapPending && m_autowrap && m_col == saved.col;
}

void VtState::softReset() {
    m_cursorVisible = true;
    m_insert = false;
    m_origin = false;
    m_autowrap = true;
    m_modes.applicationCursor = false;
    m_modes.applicationKeypad = false;
    m_top = 0;
    m_bottom = m_screen.rows() - 1;
    m_left = 0;
    m_right = m_screen.cols() - 1;
    m_leftRightMode = false;
    const uint16_t link = m_pen.link;
    m_pen = TerminalCell{};
    m_pen.link = link;
    m_charsets = {};
    m_gl = 0;
    m_singleShift = -1;
    // Both screens lose their saved cursor, so the next restoreCursor goes home with a default
    // pen.
    m_saved = {};
    m_wrapPending = false;
}

void VtState::fullReset() {
    softReset();
    // softReset carries the pen's link over; a full reset drops that too.
    m_pen = TerminalCell{};
    // The switch comes before the erase loop, so the rows cleared below are those of the main
    // screen.
    if (m_screen.isAltActive()) m_screen.setAltActive(false);
    m_modes = TerminalModes{};
    m_reverseVideo = false;
    m_colorSchemeReports = false;
    m_synchronized = false;
    // Shape and blink return to the stored defaults, not to fixed values.
    m_cursorShape = m_defaultShape;
    m_cursorBlink = m_defaultBlink;
    m_lastChar = 0;
    m_repeatable = 0;
    resetTabs(0);
    for (int r = 0; r < m_screen.rows(); ++r) m_screen.erase(r, 0, m_screen.cols(), TerminalCell{});
    moveTo(0, 0);
    m_screen.damageAll();
}

void VtState::alignmentPattern() {
    m_top = 0;
    m_bottom = m_screen.rows() - 1;
    m_left = 0;
    m_right = m_screen.cols() - 1;
    // The pattern uses a default cell, so the pen's colours and attributes do not show in it.
    TerminalCell cell;
    cell.ch = U'E';
    for (int r = 0; r < m_screen.rows(); ++r) {
        m_screen.erase(r, 0, m_screen.cols(), TerminalCell{});
        std::fill(m_screen.row(r), m_screen.row(r) + m_screen.cols(), cell);
    }
    moveTo(0, 0);
}

// The grid keeps the card's size; the rest is what a VT100 does on a column change.
void VtState::columnMode() {
    // Setting and resetting mode 3 both come here, so each clears the active screen. The margins
    // are widened first, and moveTo takes a screen position, so the cursor lands in the top left
    // corner even in origin mode.
    m_top = 0;
    m_bottom = m_screen.rows() - 1;
    m_left = 0;
    m_right = m_screen.cols() - 1;
    eraseDisplay(2, false);
    moveTo(0, 0);
}

}  // namespace cobaltine
