/*
 * Turns the events libvterm reports while parsing into edits of the active buffer's cells, cursor,
 * pen and modes, and marks the touched rows as damaged. Screen rows are looked up through
 * `rowMap`, so a full-width scroll rotates indices, while the last glyph and the pending wrap are
 * remembered by physical row and stay valid across it. Those two memories link the callbacks:
 * putting a glyph sets them, scrolling moves them to the scrollback or drops them, and a screen
 * switch or resize forgets them. Late combining marks and the wrapped flag of the next row depend
 * on them, so code that reuses a physical row has to update them too.
 */
#include "support/legacy/LibvtermEngine.h"

#include "CobaltineKit/Base/Utf8.h"

#include <algorithm>
#include <cstring>

// The callbacks libvterm makes while it parses: what they change in the screen model.

namespace cobaltine {

namespace {

TerminalColor fromVTerm(const VTermColor& color) {
    // The default test comes first because a default colour still carries an indexed or RGB value.
    // Reading that value would pin the cell to one colour instead of letting it follow the
    // palette.
    if (color.type & VTERM_COLOR_DEFAULT_MASK) return {};
    if (VTERM_COLOR_IS_INDEXED(&color)) return TerminalColor::indexed(color.indexed.idx);
    return TerminalColor::rgb(color.rgb.red, color.rgb.green, color.rgb.blue);
}

}  // namespace

// ---- libvterm callbacks ----

int LibvtermEngine::onPutGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    const int cols = self->m_cols;
    // The unsigned casts turn a negative position into a huge number, so one comparison rejects
    // both ends of the range.
    if (static_cast<unsigned>(pos.row) >= static_cast<unsigned>(self->m_rows) ||
        static_cast<unsigned>(pos.col) >= static_cast<unsigned>(cols))
        return 1;
    const int phys = self->m_buf->rowMap[static_cast<std::size_t>(pos.row)];
    TerminalCell* cells = &self->m_buf->cells[static_cast<std::size_t>(phys) * static_cast<std::size_t>(cols)];
    constexpr uint16_t wideBits = TerminalCell::wide | TerminalCell::wideTail;

    if (info->width == 0) {
        // A combining mark libvterm could not join to the character before it (it does not
        // when the mark arrives in a later write while that character sits in the last column).
        self->combineWithLastGlyph(info->chars, pos);
        // libvterm has moved on to the next row as for a following character: that row continues.
        if (pos.col == 0) self->takePendingWrap(pos.row);
        return 1;
    }
    self->m_lastGlyphRow = phys;
    self->m_lastGlyphCol = pos.col;
    // A new character ends the run of marks, so the next marks put at the same place count as new
    // ones and take their base from this character.
    self->m_zeroWidthPos.row = -1;
    if (info->width == 1 && info->chars[1] == 0 && !info->protected_cell) {
        // The common case: one narrow code point.
        TerminalCell& cell = cells[pos.col];
        // This has to run before the assignment below, which wipes the wide bits showing that the
        // old cell was half of a wide character.
        if (cell.attrs & wideBits) self->fixWideAt(cells, pos.col);
        cell = self->m_pen;
        cell.ch = terminalCharacter(info->chars[0]);
    } else {
        // The count is bounded by the array size because a full `chars` array has no terminating
        // zero.
        int count = 0;
        while (count < VTERM_MAX_CHARS_PER_CELL && info->chars[count]) ++count;
        const char32_t ch = count > 1 ? self->m_clusters.intern(info->chars, count) : terminalCharacter(info->chars[0]);
        // A wide character without room for its second half is stored as a plain cell. Writing a
        // tail at `cols` would land in the first cell of the next physical row.
        const bool wide = info->width == 2 && pos.col + 1 < cols;
        self->fixWideAt(cells, pos.col);
        if (wide) self->fixWideAt(cells, pos.col + 1);
        TerminalCell cell = self->m_pen;
        cell.ch = ch;
        if (info->protected_cell) cell.attrs |= TerminalCell::protectedCell;
        if (wide) {
            cell.attrs |= TerminalCell::wide;
            // The tail copies the pen's colours and link but has `ch` 0, and combining marks are
            // refused there, so they can't attach to the second half.
            TerminalCell tail = cell;
            tail.ch = 0;
            tail.attrs = static_cast<uint16_t>((cell.attrs & ~TerminalCell::wide) | TerminalCell::wideTail);
            cells[pos.col + 1] = tail;
        }
        cells[pos.col] = cell;
    }
    self->damageRow(pos.row);

    // A glyph at column 0 right after one in the last column of the row above wrapped there. The
    // mark stays until the row is erased or scrolled out, as the row's text still continues.
    if (pos.col == 0) self->takePendingWrap(pos.row);
    // With 80 columns, a narrow glyph at column 79 and a wide one at 78 both reach 80 and leave a
    // wrap pending. This follows `takePendingWrap` because on a one-column screen the same glyph
    // first completes the old wrap and then starts a new one.
    if (pos.col + info->width >= cols) self->m_pendingWrapRow = phys;
    return 1;
}

// Joins combining marks at the very start of `data` to the last character written and returns how
// many bytes they took, or 0 when the data starts with something else. At most 64 bytes are looked
// at.
std::size_t LibvtermEngine::joinLeadingMarks(const char* data, std::size_t length) {
    std::array<uint32_t, VTERM_MAX_CHARS_PER_CELL + 1> marks{};
    std::size_t count = 0;
    std::size_t pos = 0;
    const std::string text(data, std::min<std::size_t>(length, 64));
    while (pos < text.size()) {
        // A sequence cut off by the end of the text is left alone, so the decoder isn't given half
        // a character.
        if (pos + static_cast<std::size_t>(Utf8::leadLength(text[pos])) > text.size()) break;
        std::size_t next = pos;
        const char32_t cp = Utf8::decode(text, next);
        // The soft hyphen has the category Other_Format and would pass the test below, so it is
        // stopped by name.
        if (cp == 0xAD) break;
        const QChar::Category category = QChar::category(cp);
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_Enclosing && category != QChar::Other_Format)
            break;
        // Marks beyond the cell's capacity are dropped, but their bytes still count as consumed.
        if (count < VTERM_MAX_CHARS_PER_CELL) marks[count++] = cp;
        pos = next;
    }
    if (count == 0) return 0;
    m_zeroWidthPos = {-1, -1};
    combineWithLastGlyph(marks.data(), {-2, -2});  // never taken for a repeated put
    // Forgetting the place makes marks that libvterm puts later build on the text just stored, not
    // on the base from before it.
    m_zeroWidthPos = {-1, -1};
    return pos;
}

// Marks `row` as continuing the row above when the last character went into that row's last column.
void LibvtermEngine::takePendingWrap(int row) {
    if (m_pendingWrapRow == -1) return;
    // On a 24-row screen, a glyph ending row 23 followed by a scroll of one leaves its physical
    // row at screen row 22, so a glyph at the start of row 23 finds it directly above. The pending
    // wrap is used up whether or not it matches.
    const bool above = row > 0 ? m_buf->rowMap[static_cast<std::size_t>(row - 1)] == m_pendingWrapRow
                               : m_pendingWrapRow == glyphInScrollback;  // a one-row screen
    if (above) m_buf->wrapped[static_cast<std::size_t>(m_buf->rowMap[static_cast<std::size_t>(row)])] = 1;
    m_pendingWrapRow = -1;
}

// Rewrites the cell of the last character with the marks appended, on the screen or in the newest
// scrollback line. The base text is kept apart so that a repeat starts over from it: "e" with
// U+0301, then a call with U+0301 and U+0302, gives "e" plus two marks, not three.
void LibvtermEngine::combineWithLastGlyph(const uint32_t* marks, VTermPos pos) {
    // libvterm puts the marks again, with each new one, at the same place: the marks replace
    // those it gave before.
    const bool again = m_zeroWidthPos.row == pos.row && m_zeroWidthPos.col == pos.col;
    m_zeroWidthPos = pos;
    auto combine = [&](TerminalCell& cell) {
        // An empty cell or the tail of a wide character has nothing to join to. False tells the
        // caller to skip storing and damage.
        if (cell.ch == 0 || (cell.attrs & TerminalCell::wideTail)) return false;
        if (!again) m_zeroWidthBase = cellText(cell);
        std::u32string text = m_zeroWidthBase;
        // The limit covers the base and the marks together, and marks that don't fit are dropped.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && marks[i] && text.size() < VTERM_MAX_CHARS_PER_CELL; ++i)
            text.push_back(marks[i]);
        const std::vector<uint32_t> chars(text.begin(), text.end());
        cell.ch = m_clusters.intern(chars.data(), static_cast<int>(chars.size()));
        return true;
    };
    if (m_lastGlyphCol < 0 || m_lastGlyphCol >= m_cols) return;
    if (m_lastGlyphRow == glyphInScrollback && m_scrollback.size() > 0) {
        // The character scrolled off in the same wrap; amend the newest scrollback line.
        const std::size_t newest = m_scrollback.size() - 1;
        std::vector<TerminalCell> cells;
        // A scrollback line isn't edited in place: it is unpacked to the current width, changed
        // and written back whole.
        m_scrollback.inflate(newest, m_cols, cells);
        if (combine(cells[static_cast<std::size_t>(m_lastGlyphCol)]))
            m_scrollback.replace(newest, cells.data(), m_cols);
        return;
    }
    if (m_lastGlyphRow < 0 || m_lastGlyphRow >= m_rows) return;
    TerminalCell& cell = m_buf->cells[static_cast<std::size_t>(m_lastGlyphRow) * static_cast<std::size_t>(m_cols) +
                                      static_cast<std::size_t>(m_lastGlyphCol)];
    if (!combine(cell)) return;
    // Damage is kept per screen row, while the glyph is known by physical row, so the map is
    // searched backwards.
    for (int r = 0; r < m_rows; ++r)
        if (m_buf->rowMap[static_cast<std::size_t>(r)] == m_lastGlyphRow) damageRow(r);
}

int LibvtermEngine::onMoveCursor(VTermPos pos, VTermPos oldpos, int visible, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    self->m_cursor = {pos.row, pos.col};
    self->m_cursorVisible = visible != 0;
    // The cursor resting after the last column (libvterm reports the last one or, after a
    // wide character, its first column) keeps a wrap pending; any other move drops it.
    if (self->m_pendingWrapRow >= 0 &&
        (pos.row < 0 || pos.row >= self->m_rows ||
         self->m_buf->rowMap[static_cast<std::size_t>(pos.row)] != self->m_pendingWrapRow ||
         pos.col < self->m_lastGlyphCol))
        self->m_pendingWrapRow = -1;
    // Both rows are damaged so that the cursor disappears from the old place and appears at the
    // new one.
    if (oldpos.row >= 0 && oldpos.row < self->m_rows) self->damageRow(oldpos.row);
    if (pos.row >= 0 && pos.row < self->m_rows) self->damageRow(pos.row);
    return 1;
}

int LibvtermEngine::onScrollRect(VTermRect rect, int downward, int rightward, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    // Partial-width and sideways scrolls go through moverect and erase.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != self->m_cols) return 0;
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(self->m_rows, rect.end_row);
    const int height = bottom - top;
    if (height <= 0 || downward == 0) return 1;
    auto& map = self->m_buf->rowMap;
    // A scroll by more than the region's height clears the whole region: 100 lines in a region of
    // 24 become 24.
    const int k = std::min(std::abs(downward), height);
    if (downward > 0) {
        // Lines are kept when they leave at the top edge of the main screen. Those scrolled out of
        // a lower region or the alternate screen are discarded.
        const bool toScrollback = top == 0 && !self->m_altActive && self->m_scrollback.limit() > 0;
        for (int i = top; i < top + k; ++i) {
            const int phys = map[static_cast<std::size_t>(i)];
            if (toScrollback)
                self->m_scrollback.push(self->row(i), self->m_cols,
                                        self->m_buf->wrapped[static_cast<std::size_t>(phys)]);
            // `glyphInScrollback` means the newest scrollback line, so it expires when a further
            // row leaves. The check comes before the next line, or it would wipe the mark just set
            // there.
            if (self->m_lastGlyphRow == glyphInScrollback) self->m_lastGlyphRow = -1;
            if (phys == self->m_lastGlyphRow) self->m_lastGlyphRow = toScrollback ? glyphInScrollback : -1;
            if (self->m_pendingWrapRow == glyphInScrollback) self->m_pendingWrapRow = -1;
            // The pending wrap survives only for the last row to leave, as that one ends up
            // directly above the new row 0.
            if (phys == self->m_pendingWrapRow)
                self->m_pendingWrapRow = toScrollback && i == top + k - 1 ? glyphInScrollback : -1;
        }
        // With the map 0 1 2 3 and one line scrolled, the result is 1 2 3 0. Physical row 0
        // becomes the bottom row and is cleared below for reuse.
        std::rotate(map.begin() + top, map.begin() + top + k, map.begin() + bottom);
        for (int r = bottom - k; r < bottom; ++r) {
            self->clearCells(self->row(r), self->m_cols, false);
            self->m_buf->wrapped[static_cast<std::size_t>(map[static_cast<std::size_t>(r)])] = 0;
        }
    } else {
        // Rows pushed out at the bottom are reused as blank rows at the top, so a last glyph in
        // one of them is forgotten before late marks could reach the new contents.
        for (int i = bottom - k; i < bottom; ++i)
            if (map[static_cast<std::size_t>(i)] == self->m_lastGlyphRow) self->m_lastGlyphRow = -1;
        std::rotate(map.begin() + top, map.begin() + bottom - k, map.begin() + bottom);
        for (int r = top; r < top + k; ++r) {
            self->clearCells(self->row(r), self->m_cols, false);
            self->m_buf->wrapped[static_cast<std::size_t>(map[static_cast<std::size_t>(r)])] = 0;
        }
    }
    self->damageRows(top, bottom - 1);
    return 1;
}

int LibvtermEngine::onMoveRect(VTermRect dest, VTermRect src, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    const int height = src.end_row - src.start_row;
    const int width = src.end_col - src.start_col;
    if (height <= 0 || width <= 0) return 1;
    // A rectangle that leaves the grid is ignored as a whole; clipping one side would misalign it
    // with the other.
    if (src.start_row < 0 || dest.start_row < 0 || src.end_row > self->m_rows ||
        dest.start_row + height > self->m_rows || src.start_col < 0 || dest.start_col < 0 ||
        src.end_col > self->m_cols || dest.start_col + width > self->m_cols)
        return 1;
    auto copyRow = [&](int i) {
        TerminalCell* to = self->row(dest.start_row + i) + dest.start_col;
        const TerminalCell* from = self->row(src.start_row + i) + src.start_col;
        // Source and destination can overlap within one row on a sideways scroll, which memmove
        // allows. The two edge cells are repaired afterwards because the copy may have split a
        // wide character there.
        std::memmove(static_cast<void*>(to), from, static_cast<std::size_t>(width) * sizeof(TerminalCell));
        TerminalCell* cells = self->row(dest.start_row + i);
        self->repairWide(cells, dest.start_col);
        self->repairWide(cells, dest.start_col + width - 1);
        self->damageRow(dest.start_row + i);
    };
    // Overlapping rows are copied in the order that reads each before it is overwritten. Moving
    // rows 0 to 2 down by one starts with 2 to 3; starting with 0 to 1 would repeat row 0 all the
    // way down.
    if (dest.start_row <= src.start_row) {
        for (int i = 0; i < height; ++i) copyRow(i);
    } else {
        for (int i = height - 1; i >= 0; --i) copyRow(i);
    }
    return 1;
}

int LibvtermEngine::onErase(VTermRect rect, int selective, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    const int top = std::max(0, rect.start_row);
    const int bottom = std::min(self->m_rows, rect.end_row);
    const int left = std::max(0, rect.start_col);
    const int right = std::min(self->m_cols, rect.end_col);
    if (left >= right) return 1;
    for (int r = top; r < bottom; ++r) {
        TerminalCell* cells = self->row(r);
        // Both edges are handled before clearing, while the cells still show whether a wide
        // character straddles the border of the erased area.
        self->fixWideAt(cells, left);
        self->fixWideAt(cells, right - 1);
        self->clearCells(cells + left, right - left, selective != 0);
        // A partial erase keeps the wrapped flag because the rest of the row may still continue
        // the one above, and a selective erase can leave protected cells behind.
        if (left == 0 && right == self->m_cols && !selective)
            self->m_buf->wrapped[static_cast<std::size_t>(self->m_buf->rowMap[static_cast<std::size_t>(r)])] = 0;
        self->damageRow(r);
    }
    return 1;
}

int LibvtermEngine::onInitPen(void* user) {
    TerminalCell& pen = static_cast<LibvtermEngine*>(user)->m_pen;
    const uint16_t link = pen.link;  // the link is not part of the graphic rendition
    pen = TerminalCell{};
    pen.link = link;
    return 1;
}

int LibvtermEngine::onSetPenAttr(VTermAttr attr, VTermValue* val, void* user) {
    TerminalCell& pen = static_cast<LibvtermEngine*>(user)->m_pen;
    auto setFlag = [&](uint16_t flag, bool on) {
        pen.attrs = static_cast<uint16_t>(on ? (pen.attrs | flag) : (pen.attrs & ~flag));
    };
    switch (attr) {
    case VTERM_ATTR_BOLD: setFlag(TerminalCell::bold, val->boolean); break;
    case VTERM_ATTR_UNDERLINE:
        // The old style is cleared first because the styles are numbers, not flags: going from 3
        // to 1 by OR alone would stay at 3.
        pen.attrs = static_cast<uint16_t>(
            (pen.attrs & ~TerminalCell::underlineMask) |
            ((std::clamp(val->number, 0, 3) << TerminalCell::underlineShift) & TerminalCell::underlineMask));
        break;
    case VTERM_ATTR_ITALIC: setFlag(TerminalCell::italic, val->boolean); break;
    case VTERM_ATTR_BLINK: setFlag(TerminalCell::blink, val->boolean); break;
    case VTERM_ATTR_REVERSE: setFlag(TerminalCell::reverse, val->boolean); break;
    case VTERM_ATTR_STRIKE: setFlag(TerminalCell::strike, val->boolean); break;
    case VTERM_ATTR_FOREGROUND: pen.fg = fromVTerm(val->color); break;
    case VTERM_ATTR_BACKGROUND: pen.bg = fromVTerm(val->color); break;
    default: break;
    }
    return 1;
}

int LibvtermEngine::onSetTermProp(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        self->m_cursorVisible = val->boolean;
        // The clamp keeps the index inside the damage list, which has one entry per screen row.
        self->damageRow(std::clamp(self->m_cursor.line, 0, self->m_rows - 1));
        break;
    case VTERM_PROP_CURSORBLINK: self->m_cursorBlink = val->boolean; break;
    case VTERM_PROP_ALTSCREEN:
        self->m_altActive = val->boolean;
        // Only the pointer changes, so the other screen keeps its contents. The remembered
        // physical rows must go with the switch, as the same numbers would now name cells of the
        // other buffer.
        self->m_buf = self->m_altActive ? &self->m_alt : &self->m_main;
        self->m_pendingWrapRow = -1;
        self->m_lastGlyphRow = -1;
        self->damageRows(0, self->m_rows - 1);
        break;
    case VTERM_PROP_TITLE: {
        const QString title = QString::fromUtf8(val->string ? val->string : "");
        if (title != self->m_title) {
            self->m_title = title;
            Q_EMIT self->titleChanged(title);
        }
        break;
    }
    case VTERM_PROP_REVERSE:
        self->m_reverseVideo = val->boolean;
        self->damageRows(0, self->m_rows - 1);
        break;
    case VTERM_PROP_CURSORSHAPE:
        self->m_cursorShape = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? TerminalCursorShape::underline
                              : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? TerminalCursorShape::bar
                                                                               : TerminalCursorShape::block;
        break;
    case VTERM_PROP_MOUSE: self->m_mouseMode = val->number; break;
    default: break;
    }
    return 1;
}

int LibvtermEngine::onBell(void* user) {
    Q_EMIT static_cast<LibvtermEngine*>(user)->bell();
    return 1;
}

// A double-width line has cols / 2 columns: none on a one-column screen, where libvterm would then put
// the cursor at column -1. Such a line stays single width there.
int LibvtermEngine::onSetLineInfo(int, const VTermLineInfo* info, const VTermLineInfo*, void* user) {
    return !(info->doublewidth && static_cast<LibvtermEngine*>(user)->m_cols < 2);
}

void LibvtermEngine::onOutput(const char* s, size_t len, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    // While a capture is set, libvterm's output is collected there and no reply is emitted. Both
    // branches copy the bytes, so nothing refers to libvterm's buffer after the call.
    if (self->m_capture)
        self->m_capture->append(s, static_cast<qsizetype>(len));
    else
        Q_EMIT self->reply(QByteArray(s, static_cast<qsizetype>(len)));
}

// Resizes both screens and tells libvterm through `delta` how far the contents moved. Rows that
// leave the main screen at the top are pushed before the buffers change, and lines are pulled back
// from the scrollback afterwards, when the new rows exist.
int LibvtermEngine::onResize(int rows, int cols, VTermPos* delta, void* user) {
    auto* self = static_cast<LibvtermEngine*>(user);
    const int oldRows = self->m_rows;
    int topShift = 0;  // > 0: rows leave at the top; < 0: scrollback lines come back at the top
    int pulled = 0;
    if (rows < oldRows) {
        const int drop = oldRows - rows;
        const int below = std::max(0, oldRows - 1 - self->m_cursor.line);
        topShift = drop - std::min(drop, below);
        if (!self->m_altActive) {
            self->pushMainTopRows(topShift);
        }
    } else if (rows > oldRows && !self->m_altActive) {
        // Growing from 24 to 30 rows with four lines of scrollback pulls all four back and moves
        // the contents down by four; the other two new rows are added at the bottom.
        pulled = std::min(rows - oldRows, static_cast<int>(self->m_scrollback.size()));
        topShift = -pulled;
    }
    int mainShift = self->m_altActive ? 0 : topShift;
    if (self->m_altActive && rows < oldRows) {
        // The main screen behind the alternate one keeps its last used rows; rows above go to
        // the scrollback as they would have on the main screen itself.
        int lastUsed = oldRows - 1;
        while (lastUsed >= 0) {
            const TerminalCell* cells = self->rowOf(self->m_main, lastUsed);
            if (!std::all_of(cells, cells + self->m_cols, TerminalScrollback::isTrimmable)) break;
            --lastUsed;
        }
        // If the last used row is 21 and 20 rows remain, 22 - 20 = 2 rows move to the scrollback.
        // A blank main screen gives a negative number, which the clamp turns into 0.
        mainShift = std::clamp(lastUsed + 1 - rows, 0, oldRows - rows);
        self->pushMainTopRows(mainShift);
    }
    self->resizeBuffer(self->m_main, rows, cols, mainShift);
    self->resizeBuffer(self->m_alt, rows, cols, self->m_altActive ? topShift : 0);
    self->m_rows = rows;
    self->m_cols = cols;
    std::vector<TerminalCell> restored;
    for (int i = 0; i < pulled; ++i) {
        // With ten lines stored and four pulled, indices 6 to 9 go to rows 0 to 3, oldest on top.
        // `m_cols` already holds the new width here, so the lines are unpacked to fit the resized
        // rows.
        const std::size_t index = self->m_scrollback.size() - static_cast<std::size_t>(pulled - i);
        self->m_scrollback.inflate(index, self->m_cols, restored);
        std::copy(restored.begin(), restored.end(), self->rowOf(self->m_main, i));
        // The flag is indexed by screen row directly, which relies on `resizeBuffer` having left
        // screen row i at physical row i.
        self->m_main.wrapped[static_cast<std::size_t>(i)] = self->m_scrollback.isWrapped(index);
    }
    // Lines are removed only after all are copied, because the indices above count back from the
    // full size.
    for (int i = 0; i < pulled; ++i) self->m_scrollback.popNewest();
    self->m_damage.assign(static_cast<std::size_t>(rows), 1);
    self->m_anyDamage = true;
    self->m_sliceChanged = true;
    // Physical row numbers from the old buffers mean nothing in the resized ones.
    self->m_pendingWrapRow = -1;
    self->m_lastGlyphRow = -1;
    delta->row = -topShift;
    return 1;
}

}  // namespace cobaltine
