/*
 * Shows a terminal engine in a widget and turns keys, mouse and clipboard text into the bytes its
 * program reads. Those bytes are encoded by the engine and leave through send() as the input
 * signal. In the other direction, damage from the engine arms a timer, and frame() turns it into
 * repaints that paintEvent draws from m_frame, the shared record of scroll offset, selection,
 * search matches and cursor state. Lines count from the top of the live screen and are negative in
 * scrollback; the selection and its anchor are kept as absolute lines. The engine has to exist
 * before cursor or grid calls.
 */
#include "CobaltineKit/TerminalView/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace cobaltine {

namespace {

// Time the cursor stays in each state, so a full blink takes 1060 ms.
constexpr int kBlinkMilliseconds = 530;
constexpr int kWheelLines = 3;

// Maps Qt keys to libvterm's, or gives nullopt so that encodeKey falls back to characters. The
// keypad table comes first because Qt tells a keypad digit from a top-row one only by the modifier
// flag; keypad keys it lacks go on to the general table.
std::optional<VTermKey> namedKey(int key, bool keypad) {
    if (keypad) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<VTermKey>(VTERM_KEY_KP_0 + (key - Qt::Key_0));
        switch (key) {
        case Qt::Key_Asterisk: return VTERM_KEY_KP_MULT;
        case Qt::Key_Plus: return VTERM_KEY_KP_PLUS;
        case Qt::Key_Comma: return VTERM_KEY_KP_COMMA;
        case Qt::Key_Minus: return VTERM_KEY_KP_MINUS;
        case Qt::Key_Period: return VTERM_KEY_KP_PERIOD;
        case Qt::Key_Slash: return VTERM_KEY_KP_DIVIDE;
        case Qt::Key_Enter: return VTERM_KEY_KP_ENTER;
        case Qt::Key_Equal: return VTERM_KEY_KP_EQUAL;
        default: break;
        }
    }
    // libvterm numbers function keys from 1: Key_F5 gives 1 + 4 = 5.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1 + key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return VTERM_KEY_ENTER;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VTERM_KEY_TAB;
    case Qt::Key_Backspace: return VTERM_KEY_BACKSPACE;
    case Qt::Key_Escape: return VTERM_KEY_ESCAPE;
    case Qt::Key_Up: return VTERM_KEY_UP;
    case Qt::Key_Down: return VTERM_KEY_DOWN;
    case Qt::Key_Left: return VTERM_KEY_LEFT;
    case Qt::Key_Right: return VTERM_KEY_RIGHT;
    case Qt::Key_Insert: return VTERM_KEY_INS;
    case Qt::Key_Delete: return VTERM_KEY_DEL;
    case Qt::Key_Home: return VTERM_KEY_HOME;
    case Qt::Key_End: return VTERM_KEY_END;
    case Qt::Key_PageUp: return VTERM_KEY_PAGEUP;
    case Qt::Key_PageDown: return VTERM_KEY_PAGEDOWN;
    default: return std::nullopt;
    }
}

// Sets the limits of double-click selection. Empty cells and spaces end a word and all non-ASCII
// characters belong to one. The cast to char16_t loses nothing, since larger values have already
// returned.
bool isWordChar(char32_t ch) {
    if (ch == 0 || ch == U' ') return false;
    if (ch >= 0x80) return true;
    return QChar::isLetterOrNumber(ch) || QStringLiteral("_-./~:@%+#?&=").contains(QChar(static_cast<char16_t>(ch)));
}

}  // namespace

TerminalView::TerminalView(const QFont& font, int scrollbackLines, TerminalCursorStyle cursorStyle, QWidget* parent)
    : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt then does not clear the background before painting, so the painter has to cover the whole
    // updated region itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Moves must arrive without a button held too, both for the hand pointer over links and for
    // programs that follow the mouse.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    m_painter.setFont(font);
    // The font has to be set before this, because the grid is derived from the cell size. 640 by
    // 400 gives the engine a starting grid until the widget gets its real size.
    const QSize grid = m_painter.gridFor(QSizeF(640, 400));
    // The engine takes rows before columns, while the grid holds columns as its width. A negative
    // scrollback length is treated as none.
    m_engine = std::make_unique<TerminalEngine>(grid.height(), grid.width(), std::max(0, scrollbackLines));
    setCursorStyle(cursorStyle);
    resize(640, 400);

    // Single shot, so an idle terminal causes no frames; engineDamaged arms it again when there is
    // something to draw.
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalView::frame);
    m_sinceFrame.start();
    m_blinkTimer.setInterval(kBlinkMilliseconds);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_frame.cursorOn = !m_frame.cursorOn;
        // A blink repaints just the cursor's row, moved down by the scroll offset.
        update(QRect(0, (m_engine->cursor().line + m_frame.scrollOffset) * m_painter.cellHeight(), width(),
                     m_painter.cellHeight()));
    });
    connect(m_engine.get(), &TerminalEngine::damaged, this, &TerminalView::engineDamaged);
    // Replies (device attributes, cursor and colour reports) go to the program like typed bytes.
    connect(m_engine.get(), &TerminalEngine::reply, this, &TerminalView::input);
}

TerminalView::~TerminalView() = default;

// A new font changes the cell size, so the same widget may hold another grid. The repaint is asked
// for here as well, because updateGrid returns early when the grid comes out the same although the
// glyphs differ.
void TerminalView::setTerminalFont(const QFont& font) {
    m_painter.setFont(font);
    updateGrid();
    update();
}

void TerminalView::setLineSpacing(double factor) {
    m_painter.setLineSpacing(factor);
    updateGrid();
    update();
}

void TerminalView::setCursorStyle(TerminalCursorStyle style) {
    m_engine->setCursorStyle(cursorShapeOf(style), cursorBlinks(style));
    restartBlink();
    update();
}

// Starts with the cursor visible, so it is never left hidden when blinking stops. The timer runs
// only with focus and when the engine's cursor blinks.
void TerminalView::restartBlink() {
    m_frame.cursorOn = true;
    if (hasFocus() && m_engine->cursorBlink())
        m_blinkTimer.start();
    else
        m_blinkTimer.stop();
}

// Output is drawn at most once per frame interval, however fast it arrives.
void TerminalView::engineDamaged() {
    // A frame already waiting will pick up this damage too.
    if (m_frameTimer.isActive()) return;
    const qint64 elapsed = m_sinceFrame.elapsed();
    // Waits for the rest of the interval: 10 ms after the last frame, that is frameMilliseconds -
    // 10. After a longer pause it is 0, and the frame runs on the next pass of the event loop.
    m_frameTimer.start(static_cast<int>(std::max<qint64>(0, frameMilliseconds - elapsed)));
}

void TerminalView::frame() {
    m_sinceFrame.restart();
    // Taken even when the view is scrolled back and the rows go unused, so that they do not pile
    // up for a later frame.
    const std::vector<int> rows = m_engine->takeDamagedRows();
    const quint64 scrolled = m_engine->linesScrolledOff();
    if (scrolled != m_scrolledOff) {
        // Keep what the user scrolled back to in place while new lines arrive.
        if (m_frame.scrollOffset > 0)
            m_frame.scrollOffset = std::min<int>(m_engine->scrollbackCount(),
                                                 m_frame.scrollOffset + static_cast<int>(scrolled - m_scrolledOff));
        m_scrolledOff = scrolled;
        // The selection's screen-relative lines have changed although its absolute ones have not,
        // so the copy for the painter is renewed.
        syncSelection();
    }
    // The program can switch blinking on or off through its output. Without the focus test, an
    // unfocused view with a blinking cursor would differ from its stopped timer and restart at
    // each frame.
    if (m_engine->cursorBlink() != m_blinkTimer.isActive() && hasFocus()) restartBlink();
    // Damaged rows are numbered on the live screen and do not match the rows shown while scrolled
    // back, so everything is repainted.
    if (m_frame.scrollOffset > 0) {
        update();
        return;
    }
    const int h = m_painter.cellHeight();
    QRegion dirty;
    for (int row : rows) dirty += QRect(0, row * h, width(), h);
    const TerminalPoint cursor = m_engine->cursor();
    // Both rows are needed: the old one to erase the cursor and the new one to draw it. The cursor
    // is also switched on, so it stays visible while it moves.
    if (!(cursor == m_lastCursor)) {
        dirty += QRect(0, m_lastCursor.line * h, width(), h);
        dirty += QRect(0, cursor.line * h, width(), h);
        m_lastCursor = cursor;
        m_frame.cursorOn = true;
    }
    if (!dirty.isEmpty()) update(dirty);
}

void TerminalView::updateGrid() {
    const QSize grid = m_painter.gridFor(size());
    // Resizing within the same number of cells stops here, so the program is not told of a change
    // that is none.
    if (grid.width() == m_engine->cols() && grid.height() == m_engine->rows()) return;
    m_engine->resize(grid.height(), grid.width());
    // A resize can alter the amount of scrollback, and the offset must not point beyond it.
    m_frame.scrollOffset = std::min(m_frame.scrollOffset, m_engine->scrollbackCount());
    update();
    // Columns come first in this signal, the reverse of the engine's resize call above.
    Q_EMIT gridSizeChanged(grid.width(), grid.height());
}

void TerminalView::paintEvent(QPaintEvent* event) {
    // Output may have scrolled since the last frame, so the selection is brought up to date before
    // drawing. If it did change, syncSelection also schedules one more repaint.
    syncSelection();
    QPainter p(this);
    p.setClipRegion(event->region());
    m_frame.focused = hasFocus();
    m_painter.paint(p, rect(), *m_engine, m_frame);
}

// Draws the whole view to an image at once, outside the frame timer. Pending engine work is
// processed first so the picture is not behind, and the selection is matched to the result after
// that.
QImage TerminalView::render() {
    m_engine->processPending();
    syncSelection();
    QImage image(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    m_frame.focused = hasFocus();
    m_painter.paint(p, QRectF(QPointF(0, 0), QSizeF(size())), *m_engine, m_frame);
    return image;
}

void TerminalView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateGrid();
    // Keeps the find bar 8 pixels from the right edge: in a width of 640 a bar of 320 stands at x
    // = 312.
    if (m_findBar) m_findBar->move(width() - m_findBar->width() - 8, 8);
}

// Whatever is sent brings the view back to the live screen, so typing is seen. The engine's
// replies are connected straight to the input signal and bypass this, so a program's query does
// not move someone who is reading scrollback.
void TerminalView::send(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    if (m_frame.scrollOffset != 0) scrollTo(0);
    Q_EMIT input(bytes);
}

// Alt is passed on only when m_optionAsMeta is set; otherwise text the layout composed with it
// goes out unmarked. The sum is kept as an int because combining the enum's values gives one.
VTermModifier TerminalView::modifiersOf(Qt::KeyboardModifiers modifiers) const {
    int mod = VTERM_MOD_NONE;
    if (modifiers & Qt::ShiftModifier) mod |= VTERM_MOD_SHIFT;
    if (modifiers & Qt::ControlModifier) mod |= VTERM_MOD_CTRL;
    if ((modifiers & Qt::AltModifier) && m_optionAsMeta) mod |= VTERM_MOD_ALT;
    return static_cast<VTermModifier>(mod);
}

// Named keys are settled first, then Control and Meta combinations, then plain text. An empty
// array tells keyPressEvent that the terminal has no use for the key.
QByteArray TerminalView::encodeKey(const QKeyEvent& event) {
    const int key = event.key();
    const Qt::KeyboardModifiers mods = event.modifiers();
    VTermModifier mod = modifiersOf(mods);
    if (const auto named = namedKey(key, mods & Qt::KeypadModifier)) {
        // Shift+Tab arrives as Backtab, which namedKey reduces to tab, so Shift is put back here.
        if (key == Qt::Key_Backtab) mod = static_cast<VTermModifier>(mod | VTERM_MOD_SHIFT);
        return m_engine->encodeKey(*named, mod);
    }
    // Control and Meta combinations go by the key, not by the text the layout made of it.
    if ((mod & (VTERM_MOD_CTRL | VTERM_MOD_ALT)) != 0) {
        char32_t ch = 0;
        // Qt gives one code for a letter in either case. Meta with Shift therefore builds the
        // capital, while any combination with Control uses the small letter.
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            ch = static_cast<char32_t>((mods & Qt::ShiftModifier) && !(mod & VTERM_MOD_CTRL) ? 'A' + (key - Qt::Key_A)
                                                                                             : 'a' + (key - Qt::Key_A));
        else if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde)
            ch = static_cast<char32_t>(key);
        else if (!event.text().isEmpty())
            ch = event.text().toUcs4().value(0);
        if (ch == 0) return {};
        // Shift stays among the modifiers here, unlike in the text path below, where the typed
        // character already contains it.
        if (ch >= 0x20) return m_engine->encodeChar(ch, mod);
        // The layout already made a control character of it.
        return QByteArray(1, static_cast<char>(ch));
    }
    const QString text = event.text();
    if (text.isEmpty()) return {};
    QByteArray out;
    // Whole code points are encoded, not UTF-16 halves. Control characters bypass the engine and
    // go out as single bytes.
    for (char32_t ch : text.toUcs4()) {
        if (ch < 0x20 || ch == 0x7F)
            out.append(static_cast<char>(ch));
        else
            out += m_engine->encodeChar(ch, static_cast<VTermModifier>(mod & ~VTERM_MOD_SHIFT));
    }
    return out;
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) {
        switch (event->key()) {
        case Qt::Key_C: copySelection(); return;
        case Qt::Key_V: paste(); return;
        case Qt::Key_F: showFindBar(); return;
        default: break;
        }
    }
    if (mods == Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_Insert: paste(); return;
        // Moves by one row less than the screen, so the line at the edge is still visible after
        // the jump.
        case Qt::Key_PageUp: scrollTo(m_frame.scrollOffset + m_engine->rows() - 1); return;
        case Qt::Key_PageDown: scrollTo(m_frame.scrollOffset - (m_engine->rows() - 1)); return;
        default: break;
        }
    }
    const QByteArray bytes = encodeKey(*event);
    // The base class ignores the event, which lets a parent widget have it. The selection survives
    // this path, so holding down Control and Shift before C does not lose what is to be copied.
    if (bytes.isEmpty()) {
        QWidget::keyPressEvent(event);
        return;
    }
    clearSelection();
    send(bytes);
}

bool TerminalView::focusNextPrevChild(bool) { return false; }  // Tab belongs to the program

// Text in composition is neither sent nor shown; committed text goes out as UTF-8.
void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    if (!event->commitString().isEmpty()) send(event->commitString().toUtf8());
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        const TerminalPoint c = m_engine->cursor();
        // Places the input method's window at the cursor as seen in the widget, with the scroll
        // offset added to the cursor's line.
        return QRect(c.col * m_painter.cellWidth(), (c.line + m_frame.scrollOffset) * m_painter.cellHeight(),
                     m_painter.cellWidth(), m_painter.cellHeight());
    }
    if (query == Qt::ImFont) return m_painter.font();
    return QWidget::inputMethodQuery(query);
}

void TerminalView::paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty()) return;
    QString normalised = text;
    // Windows line ends go first, so that each one becomes one carriage return and not two.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\r")).replace(QLatin1Char('\n'), QLatin1Char('\r'));
    send(m_engine->encodePaste(normalised.toUtf8()));
}

QString TerminalView::selectedText() const {
    const std::optional<TerminalMatch> selection = currentSelection();
    if (!selection) return {};
    return m_engine->textInRange(selection->start, selection->end);
}

void TerminalView::copySelection() {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void TerminalView::selectRange(TerminalPoint start, TerminalPoint end) {
    const qint64 base = static_cast<qint64>(m_engine->linesScrolledOff());
    if (std::pair(end.line, end.col) < std::pair(start.line, start.col)) std::swap(start, end);
    m_selStartAbs = base + start.line;
    m_selStartCol = start.col;
    m_selEndAbs = base + end.line;
    m_selEndCol = end.col;
    m_hasSelection = true;
    syncSelection();
}

void TerminalView::clearSelection() {
    if (!m_hasSelection) return;
    m_hasSelection = false;
    syncSelection();
}

// Subtracts the present base from the stored lines and cuts the range to the lines that exist.
// With 1000 lines of scrollback the oldest is -1000: a selection ending above it is gone, and one
// merely starting above it begins at that line's first column. An end below the screen is drawn up
// to the last row.
std::optional<TerminalMatch> TerminalView::currentSelection() const {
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

// The one place where the painter's copy of the selection is set. It repaints only on a
// difference, which is what allows paintEvent to call it without repainting forever.
void TerminalView::syncSelection() {
    const std::optional<TerminalMatch> selection = currentSelection();
    if (!selection) m_hasSelection = false;
    if (selection != m_frame.selection) {
        m_frame.selection = selection;
        update();
    }
}

// Converts widget coordinates to a cell and holds it within the grid, so a drag outside still
// gives an edge cell. With cells 20 high and the view 3 lines back, y = 45 is row 2 and line -1,
// the newest line of scrollback.
TerminalPoint TerminalView::pointAt(QPointF position) const {
    const int row = std::clamp(static_cast<int>(position.y() / m_painter.cellHeight()), 0, m_engine->rows() - 1);
    const int col = std::clamp(static_cast<int>(position.x() / m_painter.cellWidth()), 0, m_engine->cols() - 1);
    return {row - m_frame.scrollOffset, col};
}

// Reports stop while the view is scrolled back, because the rows on show are then not those of the
// program's screen. The mouse selects instead.
bool TerminalView::reportsMouse(const QMouseEvent* event) const {
    // Shift always selects, as in other terminals.
    return m_engine->mouseMode() != VTERM_PROP_MOUSE_NONE && !(event->modifiers() & Qt::ShiftModifier) &&
           m_frame.scrollOffset == 0;
}

namespace {
// Numbers the buttons as libvterm expects. 0 stands for a button that is not reported, and callers
// test for it.
int vtermButton(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
    }
}
}  // namespace

void TerminalView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const TerminalPoint point = pointAt(event->position());
    if (reportsMouse(event)) {
        if (const int button = vtermButton(event->button())) {
            const VTermModifier mod = modifiersOf(event->modifiers());
            // The button call takes no position, so a move to the cell goes ahead of it and the
            // press lands there.
            QByteArray bytes = m_engine->encodeMouseMove(point.line, point.col, mod);
            bytes += m_engine->encodeMouseButton(button, true, mod);
            send(bytes);
        }
        return;
    }
    if (event->button() == Qt::MiddleButton) {
        paste();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A Control click that hits no link falls through and begins a selection.
    if ((event->modifiers() & Qt::ControlModifier)) {
        const QString link = linkAt(point);
        if (!link.isEmpty()) {
            openLink(link);
            return;
        }
    }
    // Click counting: the double-click handler sees the second click; a quick third makes a line.
    if (m_lastClick.isValid() && m_lastClick.elapsed() < QApplication::doubleClickInterval() && m_clicks == 2)
        m_clicks = 3;
    else
        m_clicks = 1;
    m_lastClick.start();
    m_unit = m_clicks == 3 ? Unit::line : Unit::cell;
    // Kept as an absolute line, so text that scrolls during the drag stays anchored.
    m_anchor = std::pair(static_cast<qint64>(m_engine->linesScrolledOff()) + point.line, point.col);
    m_selecting = true;
    // A third click selects its line at once, without waiting for a move; a first click removes
    // the old selection.
    if (m_unit == Unit::line)
        extendSelection(point);
    else
        clearSelection();
}

// Stands in for the second press, which Qt does not deliver separately. Programs tracking the
// mouse, and buttons other than the left, are therefore handed to mousePressEvent. The count of 2
// set here is what a quick third press looks for.
void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (reportsMouse(event) || event->button() != Qt::LeftButton) {
        mousePressEvent(event);
        return;
    }
    const TerminalPoint point = pointAt(event->position());
    m_clicks = 2;
    m_lastClick.start();
    m_unit = Unit::word;
    m_anchor = std::pair(static_cast<qint64>(m_engine->linesScrolledOff()) + point.line, point.col);
    m_selecting = true;
    extendSelection(point);
}

// Rebuilds the range from the anchor, which itself stays put. By lines, both ends go to the row's
// edges; by words, each end grows over word characters in its own row; by cells, returning to the
// anchor cell clears the selection.
void TerminalView::extendSelection(TerminalPoint to) {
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
        if (isWordChar(first[static_cast<std::size_t>(from.col)].ch))
            while (from.col > 0 && isWordChar(first[static_cast<std::size_t>(from.col - 1)].ch)) --from.col;
        const std::vector<TerminalCell> last = m_engine->lineCells(to.line);
        if (isWordChar(last[static_cast<std::size_t>(to.col)].ch))
            while (to.col < lastCol && isWordChar(last[static_cast<std::size_t>(to.col + 1)].ch)) ++to.col;
    } else if (from == to) {
        clearSelection();
        return;
    }
    selectRange(from, to);
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
    const TerminalPoint point = pointAt(event->position());
    if (reportsMouse(event)) {
        send(m_engine->encodeMouseMove(point.line, point.col, modifiersOf(event->modifiers())));
        return;
    }
    const bool overLink = (event->modifiers() & Qt::ControlModifier) && !linkAt(point).isEmpty();
    setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    // The button is checked besides the flag, because a release that went to the program leaves
    // m_selecting set.
    if (m_selecting && (event->buttons() & Qt::LeftButton)) {
        // Dragging past the edges scrolls.
        if (event->position().y() < 0) scrollTo(m_frame.scrollOffset + 1);
        if (event->position().y() > height()) scrollTo(m_frame.scrollOffset - 1);
        // Asks for the point again, since the scroll above may have changed the line at the
        // pointer.
        extendSelection(pointAt(event->position()));
    }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
    if (reportsMouse(event)) {
        // Carries no position of its own; it belongs to the one the engine was last given by a
        // press or move.
        if (const int button = vtermButton(event->button()))
            send(m_engine->encodeMouseButton(button, false, modifiersOf(event->modifiers())));
        return;
    }
    m_selecting = false;
    // The X11 primary selection follows what was selected.
    if (m_frame.selection && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    // One step per notch; fine-grained wheels add up to whole notches.
    m_wheelRemainder += event->angleDelta().y();
    // What is short of a whole notch is carried over with its sign: deltas of 50, 50 and 50 give
    // one step and leave 30.
    const int steps = m_wheelRemainder / 120;
    m_wheelRemainder -= steps * 120;
    if (steps == 0) return;
    if (m_engine->mouseMode() != VTERM_PROP_MOUSE_NONE && m_frame.scrollOffset == 0 &&
        !(event->modifiers() & Qt::ShiftModifier)) {
        const TerminalPoint point = pointAt(event->position());
        const VTermModifier mod = modifiersOf(event->modifiers());
        QByteArray bytes = m_engine->encodeMouseMove(point.line, point.col, mod);
        // Buttons 4 and 5 are wheel up and down, one press for each notch with no release. A
        // single move in front gives the position for them all.
        for (int i = 0; i < std::abs(steps); ++i) bytes += m_engine->encodeMouseButton(steps > 0 ? 4 : 5, true, mod);
        send(bytes);
        return;
    }
    scrollTo(m_frame.scrollOffset + steps * kWheelLines);
}

// Offset 0 is the live screen and the scrollback's length is the furthest back. Callers may pass
// values outside this range, as paging and wheel steps do, and have them cut to it.
void TerminalView::scrollTo(int linesBack) {
    const int offset = std::clamp(linesBack, 0, m_engine->scrollbackCount());
    if (offset == m_frame.scrollOffset) return;
    m_frame.scrollOffset = offset;
    update();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    restartBlink();
    update();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // The widget has lost focus by now, so this stops the timer and leaves the cursor shown
    // steadily.
    restartBlink();
    update();
}

bool TerminalView::askToOpen(const QString& address) {
    // The address comes from program output: shown whole, as plain text.
    QMessageBox box(QMessageBox::Question, tr("Open Link?"), tr("Open this address?\n\n%1").arg(address),
                    QMessageBox::Open | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::PlainText);
    // Pressing Enter without reading cancels rather than opens.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Open;
}

// Schemes opened without asking. Any other, such as file, has to be confirmed in openLink.
bool TerminalView::opensDirectly(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

void TerminalView::openLink(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    // Text that does not parse strictly, or has no scheme, is dropped without a message.
    if (!url.isValid() || url.scheme().isEmpty()) return;
    if (!opensDirectly(url)) {
        // confirmLink, if set, takes the place of the dialog; openUrl below does the same for the
        // desktop's own handler.
        const bool allowed = confirmLink ? confirmLink(address) : askToOpen(address);
        if (!allowed) return;
    }
    if (openUrl)
        openUrl(url);
    else
        QDesktopServices::openUrl(url);
}

QString TerminalView::linkAt(TerminalPoint point) const {
    const std::vector<TerminalCell> cells = m_engine->lineCells(point.line);
    if (point.col < 0 || point.col >= static_cast<int>(cells.size())) return {};
    // A link the program attached to the cell wins over one found in the text; 0 means the cell
    // has none.
    if (const uint16_t link = cells[static_cast<std::size_t>(point.col)].link) return m_engine->linkUri(link);
    // A plain address in the text: find the one covering the column.
    QString text;
    // Holds the column for each UTF-16 unit of the text, since one cell may give several units and
    // a wide character fills two columns. A wide character in column 0 followed by a letter gives
    // 0 and 2.
    std::vector<int> columnOf;
    for (int col = 0; col < static_cast<int>(cells.size()); ++col) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(col)];
        if (cell.attrs & TerminalCell::wideTail) continue;
        // Empty cells become spaces, which end an address and keep separated words from running
        // together.
        const std::u32string chars = cell.ch == 0 ? std::u32string(U" ") : m_engine->cellText(cell);
        const QString piece = QString::fromUcs4(chars.data(), static_cast<qsizetype>(chars.size()));
        for (qsizetype i = 0; i < piece.size(); ++i) columnOf.push_back(col);
        text += piece;
    }
    // The last character may not be closing punctuation, so a full stop or bracket after an
    // address in a sentence is left out. Only one row is searched at a time.
    static const QRegularExpression address(QStringLiteral(R"((?:https?://|mailto:)[^\s<>"'`]+[^\s<>"'`.,;:!?)\]])"));
    for (auto it = address.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const int first = columnOf[static_cast<std::size_t>(match.capturedStart())];
        const int last = columnOf[static_cast<std::size_t>(match.capturedEnd() - 1)];
        if (point.col >= first && point.col <= last) return match.captured();
    }
    return {};
}

void TerminalView::showFindBar() {
    // Built on first use and kept, so later calls just show it again with its text.
    if (!m_findBar) {
        m_findBar = new QWidget(this);
        m_findBar->setAutoFillBackground(true);
        auto* layout = new QHBoxLayout(m_findBar);
        layout->setContentsMargins(6, 4, 6, 4);
        m_findField = new QLineEdit(m_findBar);
        m_findField->setPlaceholderText(tr("Find"));
        m_findField->setClearButtonEnabled(true);
        m_findCount = new QLabel(m_findBar);
        m_findCount->setTextFormat(Qt::PlainText);
        auto* previous = new QToolButton(m_findBar);
        previous->setText(QStringLiteral("↑"));
        auto* next = new QToolButton(m_findBar);
        next->setText(QStringLiteral("↓"));
        auto* close = new QToolButton(m_findBar);
        close->setText(QStringLiteral("✕"));
        layout->addWidget(m_findField);
        layout->addWidget(m_findCount);
        layout->addWidget(previous);
        layout->addWidget(next);
        layout->addWidget(close);
        m_findBar->resize(320, m_findBar->sizeHint().height());
        connect(m_findField, &QLineEdit::textChanged, this, &TerminalView::find);
        connect(m_findField, &QLineEdit::returnPressed, this,
                [this] { findNext(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
        connect(previous, &QToolButton::clicked, this, [this] { findNext(true); });
        connect(next, &QToolButton::clicked, this, [this] { findNext(false); });
        // Clearing the search takes the highlights away with the bar, and the focus goes back so
        // that typing reaches the program.
        const auto hide = [this] {
            m_findBar->hide();
            find({});
            setFocus();
        };
        connect(close, &QToolButton::clicked, this, hide);
        auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_findBar);
        // Limits Escape to times when the focus is inside the bar; otherwise the program keeps the
        // key.
        escape->setContext(Qt::WidgetWithChildrenShortcut);
        connect(escape, &QShortcut::activated, this, hide);
    }
    m_findBar->move(width() - m_findBar->width() - 8, 8);
    m_findBar->show();
    m_findField->setFocus();
    m_findField->selectAll();
}

void TerminalView::find(const QString& needle) {
    // Lets the search see output the engine still has waiting.
    m_engine->processPending();
    m_frame.matches = needle.isEmpty() ? QList<TerminalMatch>{} : m_engine->search(needle, true);
    // With no current match, findNext starts from an end of the list; going backwards, that is the
    // last entry.
    m_frame.currentMatch = -1;
    // The label does not exist until the find bar has been built, and a search may come before
    // that.
    if (m_findCount)
        m_findCount->setText(needle.isEmpty() ? QString()
                                              : tr("%n match(es)", nullptr, static_cast<int>(m_frame.matches.size())));
    if (!m_frame.matches.isEmpty()) findNext(true);  // the newest match first
    update();
}

// Steps through the matches and wraps at both ends. Going back adds count - 1 rather than
// subtracting 1, so the remainder cannot be negative: from 0 of 5 it is (0 + 4) % 5 = 4.
void TerminalView::findNext(bool backwards) {
    const qsizetype count = m_frame.matches.size();
    if (count == 0) return;
    const int current = m_frame.currentMatch;
    m_frame.currentMatch = current < 0 ? static_cast<int>(backwards ? count - 1 : 0)
                                       : static_cast<int>((current + (backwards ? count - 1 : 1)) % count);
    // Lines from -offset to rows - offset - 1 are visible. A match outside them is put in the
    // middle: line -100 with 24 rows gives an offset of 112, which shows it at row 12.
    const int line = m_frame.matches[m_frame.currentMatch].start.line;
    // Bring the match into view.
    if (line < -m_frame.scrollOffset || line >= m_engine->rows() - m_frame.scrollOffset)
        scrollTo(std::max(0, -line + m_engine->rows() / 2));
    // Needed even without scrolling, because another match is now the highlighted one.
    update();
}

}  // namespace cobaltine
