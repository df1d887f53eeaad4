// The surface's input: keys and input-method text, the mouse (selection, links, reports to programs), the
// wheel, and the clipboard.
#include "CobaltineKit/TerminalView/TerminalSurface.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QStyleHints>

#include <algorithm>

namespace cobaltine {

namespace {

// Lines the view moves for one whole wheel notch when the program is not given the wheel: two
// notches up go 6 lines further back.
constexpr int kWheelLines = 3;

// Gives nullopt for a key that has no name of its own, which sends encodeKey on to the character
// paths. Qt uses the same key codes for keypad digits and the top row, so only the keypad flag
// tells them apart and its table has to come first.
std::optional<TerminalKey> namedKey(int key, bool keypad) {
    if (keypad) {
        // Counts on the ten keypad values following one another in TerminalKey: Key_5 becomes
        // keypad0 + 5.
        if (key >= Qt::Key_0 && key <= Qt::Key_9)
            return static_cast<TerminalKey>(static_cast<int>(TerminalKey::keypad0) + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk: return TerminalKey::keypadMultiply;
        case Qt::Key_Plus: return TerminalKey::keypadPlus;
        case Qt::Key_Comma: return TerminalKey::keypadComma;
        case Qt::Key_Minus: return TerminalKey::keypadMinus;
        case Qt::Key_Period: return TerminalKey::keypadPeriod;
        case Qt::Key_Slash: return TerminalKey::keypadDivide;
        case Qt::Key_Enter: return TerminalKey::keypadEnter;
        case Qt::Key_Equal: return TerminalKey::keypadEqual;
        // A keypad key missing from this table, such as an arrow with Num Lock off, falls through
        // to the general table below.
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return TerminalKey::enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return TerminalKey::tab;
    case Qt::Key_Backspace: return TerminalKey::backspace;
    case Qt::Key_Escape: return TerminalKey::escape;
    case Qt::Key_Up: return TerminalKey::up;
    case Qt::Key_Down: return TerminalKey::down;
    case Qt::Key_Left: return TerminalKey::left;
    case Qt::Key_Right: return TerminalKey::right;
    case Qt::Key_Insert: return TerminalKey::insert;
    case Qt::Key_Delete: return TerminalKey::del;
    case Qt::Key_Home: return TerminalKey::home;
    case Qt::Key_End: return TerminalKey::end;
    case Qt::Key_PageUp: return TerminalKey::pageUp;
    case Qt::Key_PageDown: return TerminalKey::pageDown;
    default: return std::nullopt;
    }
}

// Decides how far a double click reaches. A cell with ch 0 is empty and ends a word, as a space
// does, while everything beyond ASCII counts as part of one. The listed punctuation keeps paths
// and addresses whole, so /usr/bin is a single word; quotes and brackets end it.
bool isWordChar(char32_t ch) {
    if (ch == 0 || ch == U' ') return false;
    if (ch >= 0x80) return true;
    return QChar::isLetterOrNumber(ch) || QStringLiteral("_-./~:@%+#?&=").contains(QChar(static_cast<char16_t>(ch)));
}

TerminalMouseButton mouseButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return TerminalMouseButton::left;
    case Qt::MiddleButton: return TerminalMouseButton::middle;
    case Qt::RightButton: return TerminalMouseButton::right;
    default: return TerminalMouseButton::none;
    }
}

// Removes flags such as KeypadModifier, so that exact comparisons with == still match when the key
// is on the keypad, as with Shift and the keypad's Insert.
Qt::KeyboardModifiers plainModifiers(Qt::KeyboardModifiers modifiers) {
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace

// Keys.

bool TerminalSurface::isApplicationKey(const QKeyEvent& event) const {
    const QKeyCombination combination(plainModifiers(event.modifiers()), Qt::Key(event.key()));
    // Sequences of several chords are passed over, because one key event can match only a single
    // combination.
    for (const QKeySequence& sequence : m_applicationKeys)
        if (sequence.count() == 1 && sequence[0] == combination) return true;
    return false;
}

bool TerminalSurface::takesShortcut(const QKeyEvent& event) const {
    if (isApplicationKey(event)) return false;
    const int key = event.key();
    // Printable ASCII other than space, letters and digits. With application keys set,
    // Control+Shift+Plus lies in this range and gives false; Control+Shift+C is a letter and gives
    // true. The key code of a shifted symbol depends on the keyboard layout, so it need not equal
    // the code written in a shortcut.
    const bool shiftedSymbol = key > Qt::Key_Space && key <= Qt::Key_AsciiTilde &&
                               !(key >= Qt::Key_A && key <= Qt::Key_Z) && !(key >= Qt::Key_0 && key <= Qt::Key_9);
    const bool ctrlShift = plainModifiers(event.modifiers()) == (Qt::ControlModifier | Qt::ShiftModifier);
    return !(ctrlShift && shiftedSymbol && !m_applicationKeys.isEmpty());
}

// Alt counts as a modifier only with m_optionAsMeta on. Otherwise it is left out, and a character
// the layout composed with Alt is sent as ordinary text. Qt's Meta modifier is not passed on at
// all.
TerminalModifiers TerminalSurface::modifiersOf(Qt::KeyboardModifiers modifiers) const {
    TerminalModifiers mod = noModifier;
    if (modifiers & Qt::ShiftModifier) mod |= shiftModifier;
    if (modifiers & Qt::ControlModifier) mod |= ctrlModifier;
    if ((modifiers & Qt::AltModifier) && m_optionAsMeta) mod |= altModifier;
    return mod;
}

// Tries function keys, then named keys, then Control and Meta combinations, then the event's text.
// An empty result means there is nothing to send, and keyPress then reports the event as not
// handled.
QByteArray TerminalSurface::encodeKey(const QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    TerminalModifiers mod = modifiersOf(mods);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return m_engine->encodeFunctionKey(1 + key - Qt::Key_F1, mod);
    if (const auto named = namedKey(key, mods & Qt::KeypadModifier)) {
        // Qt delivers Shift+Tab as Backtab, which namedKey turns into plain tab. Adding Shift here
        // keeps the two apart for the program.
        if (key == Qt::Key_Backtab) mod |= shiftModifier;
        return m_engine->encodeKey(*named, mod);
    }
    // Control and Meta combinations go by the key, not by the text the layout made of it.
    if ((mod & (ctrlModifier | altModifier)) != 0) {
        char32_t ch = 0;
        // Qt's letter codes are the same with and without Shift, so the case is rebuilt here:
        // Alt+Shift+B gives 'B', but with Control held the letter is always lower case.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            ch = static_cast<char32_t>((mods & Qt::ShiftModifier) && !(mod & ctrlModifier) ? 'A' + (key - Qt::Key_A)
                                                                                           : 'a' + (key - Qt::Key_A));
        else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
            ch = static_cast<char32_t>(key);
        else if (!event.text().isEmpty())
            ch = event.text().toUcs4().value(0);
        // Pressing Control alone ends here: its key code is outside both ranges and its text is
        // empty, so nothing is sent.
        if (ch == 0) return {};
        // Shift is taken out because the character already reflects it where it matters;
        // Control+Shift+B is encoded just as Control+B.
        if (ch >= 0x20) return m_engine->encodeChar(ch, static_cast<TerminalModifiers>(mod & ~shiftModifier));
        // The layout already made a control character of it.
        return QByteArray(1, static_cast<char>(ch));
    }
    const QString text = event.text();
    if (text.isEmpty()) return {};
    QByteArray out;
    // Going through UCS-4 joins surrogate pairs, so a character outside the basic plane is encoded
    // once rather than as two halves. Control characters and 0x7F are sent as the single byte they
    // are.
    for (char32_t ch : text.toUcs4()) {
        if (ch < 0x20 || ch == 0x7F)
            out.append(static_cast<char>(ch));
        else
            out += m_engine->encodeChar(ch, static_cast<TerminalModifiers>(mod & ~shiftModifier));
    }
    return out;
}

// Returns whether the event was used. Application keys are turned away before keyFilter sees them,
// and the filter comes before the built-in shortcuts, so it can replace those. Whatever is left is
// encoded for the program.
bool TerminalSurface::keyPress(const QKeyEvent& event) {
    if (isApplicationKey(event)) return false;
    if (keyFilter && keyFilter(event)) return true;
    const Qt::KeyboardModifiers mods = plainModifiers(event.modifiers());
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (event.key()) {
        case Qt::Key_C: copySelection(); return true;
        case Qt::Key_V: paste(); return true;
        case Qt::Key_F: m_front.openFind(); return true;
        default: break;
        }
    }
    if (mods == Qt::ShiftModifier) {
        switch (event.key()) {
        case Qt::Key_Insert: paste(); return true;
        // A page is one row short of the screen, so one line stays in sight for orientation: with
        // 24 rows the view moves 23 lines.
        case Qt::Key_PageUp: scrollTo(m_frame.scrollOffset + m_engine->rows() - 1); return true;
        case Qt::Key_PageDown: scrollTo(m_frame.scrollOffset - (m_engine->rows() - 1)); return true;
        default: break;
        }
    }
    const QByteArray bytes = encodeKey(event);
    // Leaves before the selection is cleared. Pressing Control and Shift on the way to
    // Control+Shift+C yields no bytes, and clearing at that point would leave nothing to copy.
    if (bytes.isEmpty()) return false;
    clearSelection();
    send(bytes);
    return true;
}

// Text still being composed is ignored; it reaches the program once the input method commits it.
void TerminalSurface::inputMethod(const QInputMethodEvent& event) {
    if (!event.commitString().isEmpty()) send(event.commitString().toUtf8());
}

QVariant TerminalSurface::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        const TerminalPoint c = m_engine->cursor();
        return QRectF(c.col * m_painter.cellWidth(), (c.line + m_frame.scrollOffset) * m_painter.cellHeight(),
                      m_painter.cellWidth(), m_painter.cellHeight());
    }
    if (query == Qt::ImFont) return m_painter.font();
    if (query == Qt::ImEnabled) return true;
    return {};
}

// Clipboard.

void TerminalSurface::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    QString normalised = text;
    // The pair has to be replaced first; otherwise "\r\n" would turn into two carriage returns and
    // each line break would be entered twice. A carriage return is what the Enter key normally
    // sends.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    send(m_engine->encodePaste(normalised.toUtf8()));
}

QString TerminalSurface::selectedText() const {
    const std::optional<TerminalMatch> selection = currentSelection();
    if (!selection) return {};
    return m_engine->textInRange(selection->start, selection->end);
}

// With nothing selected the clipboard keeps what it had.
void TerminalSurface::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// Selection.

void TerminalSurface::selectRange(TerminalPoint start, TerminalPoint end) {
    const qint64 base = static_cast<qint64>(m_engine->linesScrolledOff());
    if (std::pair(end.line, end.col) < std::pair(start.line, start.col)) std::swap(start, end);
    m_selStartAbs = base + start.line;
    m_selStartCol = start.col;
    m_selEndAbs = base + end.line;
    m_selEndCol = end.col;
    m_hasSelection = true;
    syncSelection();
}

void TerminalSurface::clearSelection() {
    if (!m_hasSelection) return;
    m_hasSelection = false;
    syncSelection();
}

// Turns the stored absolute lines back into screen-relative ones, where negative lines are
// scrollback, and cuts them to what still exists. If the start has left the history, the range
// begins at column 0 of the oldest line; if the end has left too, there is no selection.
std::optional<TerminalMatch> TerminalSurface::currentSelection() const {
    if (!m_hasSelection) return std::nullopt;
    const qint64 base = static_cast<qint64>(m_engine->linesScrolledOff());
    const qint64 oldest = -static_cast<qint64>(m_engine->scrollbackCount());
    const qint64 startLine = m_selStartAbs - base;
    const qint64 endLine = m_selEndAbs - base;
    if (endLine < oldest) return std::nullopt;
    TerminalMatch range;
    range.start = startLine < oldest ? TerminalPoint{static_cast<int>(oldest), 0}
                                     : TerminalPoint{static_cast<int>(startLine), m_selStartCol};
    range.end = {static_cast<int>(std::min<qint64>(endLine, m_engine->rows() - 1)), m_selEndCol};
    return range;
}

void TerminalSurface::syncSelection() {
    const std::optional<TerminalMatch> selection = currentSelection();
    // Once the selected text is gone the flag is dropped as well, so the old numbers are not
    // consulted again. The repaint below happens only if the range really changed.
    if (!selection) m_hasSelection = false;
    if (selection != m_frame.selection) {
        m_frame.selection = selection;
        repaintAll();
    }
}

// Works out the whole range afresh from the fixed anchor at each call, so a drag can shrink as
// well as grow and can cross to the other side of the anchor.
void TerminalSurface::extendSelection(TerminalPoint to) {
    if (!m_anchor) return;
    const qint64 base = static_cast<qint64>(m_engine->linesScrolledOff());
    TerminalPoint from{static_cast<int>(m_anchor->first - base), m_anchor->second};
    if (std::pair(to.line, to.col) < std::pair(from.line, from.col)) std::swap(from, to);
    const int lastCol = m_engine->cols() - 1;
    if (m_unit == Unit::line) {
        from.col = 0;
        to.col = lastCol;
    } else if (m_unit == Unit::word) {
        const std::vector<TerminalCell> first = m_engine->lineCells(from.line);
        // Widens both ends to whole words within their own rows. In "ls /usr/bin", a double click
        // on column 5 moves the start to 3 and the end to 10. An end that lies on a blank stays
        // where it is.
        if (isWordChar(first[static_cast<std::size_t>(from.col)].ch))
            while (from.col > 0 && isWordChar(first[static_cast<std::size_t>(from.col - 1)].ch)) --from.col;
        const std::vector<TerminalCell> last = m_engine->lineCells(to.line);
        if (isWordChar(last[static_cast<std::size_t>(to.col)].ch))
            while (to.col < lastCol && isWordChar(last[static_cast<std::size_t>(to.col + 1)].ch)) ++to.col;
    } else if (from == to) {
        // By single cells, a drag that comes back to where it began selects nothing, rather than
        // one cell.
        clearSelection();
        return;
    }
    selectRange(from, to);
}

// Mouse.

bool TerminalSurface::reportsMouse(Qt::KeyboardModifiers modifiers) const {
    // Shift always selects, as in other terminals.
    return m_engine->mouseTracking() != TerminalMouseTracking::none && !(modifiers & Qt::ShiftModifier) &&
           m_frame.scrollOffset == 0;
}

// The program comes first if it tracks the mouse, then middle-button paste, then a Control click
// on a link, and last the selection. A Control click away from any link still starts a selection.
void TerminalSurface::mousePress(const Mouse& mouse) {
    const TerminalPoint point = pointAt(mouse.position);
    if (reportsMouse(mouse.modifiers)) {
        const TerminalMouseButton button = mouseButton(mouse.button);
        if (button != TerminalMouseButton::none)
            send(m_engine->encodeMouse(TerminalMouseAction::press, button, point.line, point.col,
                                       modifiersOf(mouse.modifiers)));
        return;
    }
    if (mouse.button == Qt::MiddleButton) {
        paste();
        return;
    }
    if (mouse.button != Qt::LeftButton) return;
    if (mouse.modifiers & Qt::ControlModifier) {
        const QString link = linkAt(point);
        if (!link.isEmpty()) {
            openLink(link);
            return;
        }
    }
    // Click counting: the double-click handler sees the second click; a quick third makes a line.
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    if (m_lastClick.isValid() && m_lastClick.elapsed() < interval && m_clicks == 2)
        m_clicks = 3;
    else
        m_clicks = 1;
    m_lastClick.start();
    m_unit = m_clicks == 3 ? Unit::line : Unit::cell;
    // The anchor uses absolute lines like the selection itself, so output arriving during a drag
    // does not shift it.
    m_anchor = std::pair(static_cast<qint64>(m_engine->linesScrolledOff()) + point.line, point.col);
    m_selecting = true;
    if (m_unit == Unit::line)
        extendSelection(point);
    else
        clearSelection();
}

// Qt sends this event in place of the second press, so a program that tracks the mouse gets it
// through mousePress as an ordinary press. Setting m_clicks to 2 is what lets the next quick press
// count as the third.
void TerminalSurface::mouseDoubleClick(const Mouse& mouse) {
    if (reportsMouse(mouse.modifiers) || mouse.button != Qt::LeftButton) {
        mousePress(mouse);
        return;
    }
    const TerminalPoint point = pointAt(mouse.position);
    m_clicks = 2;
    m_lastClick.start();
    m_unit = Unit::word;
    m_anchor = std::pair(static_cast<qint64>(m_engine->linesScrolledOff()) + point.line, point.col);
    m_selecting = true;
    extendSelection(point);
}

void TerminalSurface::mouseMove(const Mouse& mouse) {
    const TerminalPoint point = pointAt(mouse.position);
    if (reportsMouse(mouse.modifiers)) {
        send(m_engine->encodeMouse(TerminalMouseAction::move, TerminalMouseButton::none, point.line, point.col,
                                   modifiersOf(mouse.modifiers)));
        return;
    }
    const bool overLink = (mouse.modifiers & Qt::ControlModifier) && !linkAt(point).isEmpty();
    m_front.setPointerShape(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // m_selecting alone is not enough: a release that is reported to the program returns before
    // clearing it. Checking the held button keeps mere hovering from extending the selection.
    if (m_selecting && (mouse.buttons & Qt::LeftButton)) {
        // Dragging past the edges scrolls.
        if (mouse.position.y() < 0) scrollTo(m_frame.scrollOffset + 1);
        if (mouse.position.y() > m_size.height()) scrollTo(m_frame.scrollOffset - 1);
        // The point is computed again because scrolling may have put another line under the
        // pointer.
        extendSelection(pointAt(mouse.position));
    }
}

void TerminalSurface::mouseRelease(const Mouse& mouse) {
    if (reportsMouse(mouse.modifiers)) {
        const TerminalMouseButton button = mouseButton(mouse.button);
        if (button != TerminalMouseButton::none) {
            const TerminalPoint point = pointAt(mouse.position);
            send(m_engine->encodeMouse(TerminalMouseAction::release, button, point.line, point.col,
                                       modifiersOf(mouse.modifiers)));
        }
        return;
    }
    m_selecting = false;
    // The X11 primary selection follows what was selected.
    if (m_frame.selection && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TerminalSurface::wheel(QPointF position, QPoint angleDelta, Qt::KeyboardModifiers modifiers) {
    // One step per notch; fine-grained wheels add up to whole notches.
    m_wheelRemainder += angleDelta.y();
    // Division rounds toward zero and the remainder keeps its sign: three deltas of -50 make -150,
    // which is one step down with -30 carried over. Qt reports 120 for a usual notch.
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps == 0) return;
    if (reportsMouse(modifiers)) {
        const TerminalPoint point = pointAt(position);
        const TerminalMouseButton button = steps > 0 ? TerminalMouseButton::wheelUp : TerminalMouseButton::wheelDown;
        QByteArray bytes;
        // Each notch is a press of its own, with no release to follow.
        for (int i = 0; i < std::abs(steps); ++i)
            bytes += m_engine->encodeMouse(TerminalMouseAction::press, button, point.line, point.col,
                                           modifiersOf(modifiers));
        send(bytes);
        return;
    }
    scrollTo(m_frame.scrollOffset + steps * kWheelLines);
}

}  // namespace cobaltine
