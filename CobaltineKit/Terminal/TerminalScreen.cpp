/*
 * Edits a grid of cells in whichever buffer m_buf points to, and keeps the row map, the used
 * bounds, the wrap flags and the damage flags in step with the cells. Full-width scrolls rotate
 * the row map and clear the rows that come free, while edits within margins move the cells
 * themselves. Those edits call splitWide before cells move and repairWide afterwards, so that no
 * half of a wide character is left at an edge. Rows leaving the top of the main screen are copied
 * to the scrollback before their storage is reused, and a resize can bring them back.
 */
#include "CobaltineKit/Terminal/TerminalScreen.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>

namespace cobaltine {

// Rows move and clear as blocks of bytes.
static_assert(std::is_trivially_copyable_v<TerminalCell>);

namespace {

// A default cell is all zero bytes, so the common blank can be written with memset. A count of
// zero or less is accepted, since erase may find nothing left to clear.
void fillCells(TerminalCell* first, int count, const TerminalCell& blank) {
    if (count <= 0) return;
    if (blank == TerminalCell{}) {
        std::memset(static_cast<void*>(first), 0, static_cast<std::size_t>(count) * sizeof(TerminalCell));
        return;
    }
    std::fill(first, first + count, blank);
}

bool isZero(const TerminalCell& cell) { return cell == TerminalCell{}; }

// Only the character and the two width flags go; the cell's other attributes stay, so the gap
// keeps its look.
void blankHalf(TerminalCell& cell) {
    cell.ch = 0;
    cell.attrs &= static_cast<uint16_t>(~(TerminalCell::wide | TerminalCell::wideTail));
}

}  // namespace

// m_clusters must be declared before m_scrollback, which is constructed with it. The clamp to 4096
// also keeps a column count within the 16 bits of a used bound. All rows start damaged, so the
// first take returns the whole screen.
TerminalScreen::TerminalScreen(int rows, int cols, int scrollbackLines)
    : m_rows(std::clamp(rows, 1, maxDimension)), m_cols(std::clamp(cols, 1, maxDimension)),
      m_scrollback(m_clusters, scrollbackLines) {
    makeBuffer(m_main, m_rows, m_cols);
    makeBuffer(m_alt, m_rows, m_cols);
    m_damage.assign(static_cast<std::size_t>(m_rows), 1);
}

// The row map starts as the identity, which resize relies on when it writes wrap flags and used
// bounds by screen row.
void TerminalScreen::makeBuffer(Buffer& buffer, int rows, int cols) const {
    buffer.cells.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), TerminalCell{});
    buffer.rowMap.resize(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) buffer.rowMap[static_cast<std::size_t>(i)] = i;
    buffer.wrapped.assign(static_cast<std::size_t>(rows), 0);
    buffer.used.assign(static_cast<std::size_t>(rows), 0);
}

void TerminalScreen::setAltActive(bool alt) {
    if (alt == m_altActive) return;
    m_altActive = alt;
    m_buf = alt ? &m_alt : &m_main;
    damageAll();
}

// ---- damage ----

void TerminalScreen::damageRows(int first, int last) {
    first = std::max(0, first);
    last = std::min(last, m_rows - 1);
    if (first <= last)
        std::memset(&m_damage[static_cast<std::size_t>(first)], 1, static_cast<std::size_t>(last - first + 1));
    m_anyDamage = true;
}

std::vector<int> TerminalScreen::takeDamagedRows() {
    std::vector<int> rows;
    if (!m_anyDamage) return rows;
    for (int r = 0; r < m_rows; ++r) {
        if (m_damage[static_cast<std::size_t>(r)]) {
            rows.push_back(r);
            m_damage[static_cast<std::size_t>(r)] = 0;
        }
    }
    m_anyDamage = false;
    return rows;
}

// ---- edits ----

// Only the used part of a row needs clearing to make it blank.
void TerminalScreen::clearRow(int screenRow, const TerminalCell& blank) {
    // With 10 of 80 columns used, a plain blank clears 10 cells and sets the bound to 0. A
    // coloured blank is not zero, so it has to be written across the row and the whole row then
    // counts as used.
    const std::size_t p = physical(screenRow);
    TerminalCell* cells = rowOf(*m_buf, screenRow);
    if (isZero(blank)) {
        fillCells(cells, m_buf->used[p], blank);
        m_buf->used[p] = 0;
    } else {
        fillCells(cells, m_cols, blank);
        m_buf->used[p] = static_cast<uint16_t>(m_cols);
    }
    m_buf->wrapped[p] = 0;
}

// The width is taken from m_cols, so the buffer must still have that width: in a resize this has
// to run before the new size is stored.
void TerminalScreen::pushToScrollback(const Buffer& buffer, int screenRow) {
    const auto p = static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(screenRow)]);
    const TerminalCell* cells = rowOf(buffer, screenRow);
    const int used = buffer.used[p];
    assert(std::all_of(cells + used, cells + m_cols, isZero));
    m_scrollback.push(cells, m_cols, used, buffer.wrapped[p]);
}

void TerminalScreen::scrollUp(int top, int bottom, int count, const TerminalCell& blank, bool keep) {
    const int height = bottom - top;
    if (height <= 0 || count <= 0) return;
    const int k = std::min(count, height);
    auto& map = m_buf->rowMap;
    // The rows must be saved before the rotation, because their storage is cleared below for the
    // new bottom rows. A count above the height saves each row once, with no extra blank lines.
    if (keep && top == 0 && !m_altActive)
        for (int i = 0; i < k; ++i) pushToScrollback(*m_buf, i);
    // For rows 0 to 4 and a count of 2, the map 0 1 2 3 4 becomes 2 3 4 0 1; screen rows 3 and 4
    // now name the old top storage, which is then cleared.
    std::rotate(map.begin() + top, map.begin() + top + k, map.begin() + bottom);
    for (int r = bottom - k; r < bottom; ++r) clearRow(r, blank);
    damageRows(top, bottom - 1);
}

void TerminalScreen::scrollDown(int top, int bottom, int count, const TerminalCell& blank) {
    const int height = bottom - top;
    if (height <= 0 || count <= 0) return;
    const int k = std::min(count, height);
    auto& map = m_buf->rowMap;
    // The mirror case: with a count of 2, the map 0 1 2 3 4 becomes 3 4 0 1 2, and screen rows 0
    // and 1 are cleared. The rows pushed out at the bottom are lost.
    std::rotate(map.begin() + top, map.begin() + bottom - k, map.begin() + bottom);
    for (int r = top; r < top + k; ++r) clearRow(r, blank);
    damageRows(top, bottom - 1);
}

void TerminalScreen::scrollRectUp(int top, int bottom, int left, int right, int count, const TerminalCell& blank) {
    const int height = bottom - top;
    const int width = right - left;
    if (height <= 0 || width <= 0 || count <= 0) return;
    const int k = std::min(count, height);
    // Rows go from top to bottom because each one reads from a row below it, which must not have
    // been overwritten yet.
    for (int r = top; r < bottom; ++r) {
        TerminalCell* to = rowOf(*m_buf, r);
        markUsed(r, right);
        splitWide(r, left, right);
        if (r + k < bottom) {
            // The source row is split as well, or half of a character straddling a margin would be
            // carried along.
            splitWide(r + k, left, right);
            std::memmove(static_cast<void*>(to + left), rowOf(*m_buf, r + k) + left,
                         static_cast<std::size_t>(width) * sizeof(TerminalCell));
        } else {
            fillCells(to + left, width, blank);
        }
        repairWide(to, left);
        repairWide(to, right - 1);
    }
    damageRows(top, bottom - 1);
}

void TerminalScreen::scrollRectDown(int top, int bottom, int left, int right, int count, const TerminalCell& blank) {
    const int height = bottom - top;
    const int width = right - left;
    if (height <= 0 || width <= 0 || count <= 0) return;
    const int k = std::min(count, height);
    // Rows go from bottom to top since the sources lie above: for rows 0 to 4 and a count of 2,
    // row 4 takes row 2, row 3 row 1, row 2 row 0, and rows 1 and 0 become blank.
    for (int r = bottom - 1; r >= top; --r) {
        TerminalCell* to = rowOf(*m_buf, r);
        markUsed(r, right);
        splitWide(r, left, right);
        if (r - k >= top) {
            splitWide(r - k, left, right);
            std::memmove(static_cast<void*>(to + left), rowOf(*m_buf, r - k) + left,
                         static_cast<std::size_t>(width) * sizeof(TerminalCell));
        } else {
            fillCells(to + left, width, blank);
        }
        repairWide(to, left);
        repairWide(to, right - 1);
    }
    damageRows(top, bottom - 1);
}

void TerminalScreen::insertCells(int screenRow, int col, int right, int count, const TerminalCell& blank) {
    if (col >= right || count <= 0) return;
    const int k = std::min(count, right - col);
    TerminalCell* cells = rowOf(*m_buf, screenRow);
    // What was used moves right, up to the margin; a coloured blank fills what it leaves.
    if (usedCols(screenRow) > col || !isZero(blank)) markUsed(screenRow, right);
    splitWide(screenRow, col, right);
    // With col 2, right 10 and k 3, cells 2 to 6 move to 5 to 9, the old cells 7 to 9 are lost and
    // 2 to 4 become blank. The ranges overlap, hence memmove.
    std::memmove(static_cast<void*>(cells + col + k), cells + col,
                 static_cast<std::size_t>(right - col - k) * sizeof(TerminalCell));
    fillCells(cells + col, k, blank);
    // A wide character whose tail was pushed past the margin leaves its head in the last column,
    // and this blanks it.
    repairWide(cells, right - 1);
    damage(screenRow);
}

void TerminalScreen::deleteCells(int screenRow, int col, int right, int count, const TerminalCell& blank) {
    if (col >= right || count <= 0) return;
    const int k = std::min(count, right - col);
    TerminalCell* cells = rowOf(*m_buf, screenRow);
    // What moves left was used already; only a coloured blank at the margin adds to the row.
    if (!isZero(blank)) markUsed(screenRow, right);
    splitWide(screenRow, col, right);
    // A wide character lying across the end of the deleted range would otherwise send its tail to
    // `col` without its head.
    splitWide(screenRow, col, col + k);
    std::memmove(static_cast<void*>(cells + col), cells + col + k,
                 static_cast<std::size_t>(right - col - k) * sizeof(TerminalCell));
    fillCells(cells + right - k, k, blank);
    repairWide(cells, col);
    damage(screenRow);
}

void TerminalScreen::erase(int screenRow, int from, int to, const TerminalCell& blank, bool selective) {
    from = std::max(0, from);
    to = std::min(m_cols, to);
    if (from >= to) return;
    TerminalCell* cells = rowOf(*m_buf, screenRow);
    const std::size_t p = physical(screenRow);
    splitWide(screenRow, from, to);
    int fillTo = to;
    if (!isZero(blank)) {
        // A coloured blank is not an untouched cell, so the bound must reach the end of the erased
        // range.
        markUsed(screenRow, to);
    } else if (!selective && to >= m_buf->used[p]) {
        // Erased to the end of what was used: the row is used up to `from` at most. Cells already
        // untouched need no clearing.
        const int used = m_buf->used[p];
        // In a row used up to 20, erasing 5 to 80 lowers the bound to 5 and clears cells 5 to 19.
        // Erasing 30 to 80 leaves the bound at 20 and clears nothing.
        m_buf->used[p] = static_cast<uint16_t>(std::min(used, from));
        fillTo = std::max(from, used);
    }
    if (!selective) {
        fillCells(cells + from, fillTo - from, blank);
        if (from == 0 && to == m_cols) m_buf->wrapped[p] = 0;
    } else {
        // Protected cells may survive anywhere in the range, so a selective erase tests cell by
        // cell and never lowers the used bound. Repairs wait for a second pass because they look
        // at neighbours that must already be final.
        for (int c = from; c < to; ++c)
            if (!(cells[c].attrs & TerminalCell::protectedCell)) cells[c] = blank;
        // A protected wide character keeps both halves; an unprotected one loses both.
        for (int c = from; c < to; ++c) repairWide(cells, c);
    }
    damage(screenRow);
}

void TerminalScreen::splitWide(int screenRow, int from, int to) {
    TerminalCell* cells = rowOf(*m_buf, screenRow);
    // A character in cells 4 and 5 is cut by a range starting at 5 and loses both halves, while
    // the range 4 to 6 covers it whole and leaves it to be overwritten. At the screen's edges
    // there is no neighbour to check.
    if (from > 0 && from < m_cols && (cells[from].attrs & TerminalCell::wideTail) &&
        (cells[from - 1].attrs & TerminalCell::wide)) {
        blankHalf(cells[from - 1]);
        blankHalf(cells[from]);
    }
    if (to > 0 && to < m_cols && (cells[to - 1].attrs & TerminalCell::wide) &&
        (cells[to].attrs & TerminalCell::wideTail)) {
        blankHalf(cells[to - 1]);
        blankHalf(cells[to]);
    }
}

// After cells moved: a half of a wide character without its partner becomes blank.
void TerminalScreen::repairWide(TerminalCell* cells, int col) {
    if (col < 0 || col >= m_cols) return;
    TerminalCell& cell = cells[col];
    const bool orphanTail =
        (cell.attrs & TerminalCell::wideTail) && (col == 0 || !(cells[col - 1].attrs & TerminalCell::wide));
    const bool orphanHead =
        (cell.attrs & TerminalCell::wide) && (col + 1 >= m_cols || !(cells[col + 1].attrs & TerminalCell::wideTail));
    // Only the given cell changes; callers pass the columns where a half may have lost its
    // partner.
    if (orphanTail || orphanHead) blankHalf(cell);
}

// ---- resize ----

void TerminalScreen::resizeBuffer(Buffer& buffer, int newRows, int newCols, int topShift) {
    // Reads the old size from m_rows and m_cols, so both buffers must be converted before resize
    // stores the new one. Rows are copied in screen order, which makes the new row map the
    // identity again.
    Buffer resized;
    makeBuffer(resized, newRows, newCols);
    const int keep = std::min(m_cols, newCols);
    for (int i = 0; i < newRows; ++i) {
        // A shift of 3 puts old row 3 in new row 0. A shift of -2 leaves new rows 0 and 1 blank
        // for the lines that resize brings back.
        const int src = i + topShift;
        if (src < 0 || src >= m_rows) continue;
        const TerminalCell* from = rowOf(buffer, src);
        TerminalCell* to = &resized.cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(newCols)];
        std::copy(from, from + keep, to);
        // The narrower width may cut a wide character in two; its head, now in the last column,
        // becomes blank.
        if (keep < m_cols && (to[keep - 1].attrs & TerminalCell::wide)) blankHalf(to[keep - 1]);
        const auto p = static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(src)]);
        resized.wrapped[static_cast<std::size_t>(i)] = buffer.wrapped[p];
        resized.used[static_cast<std::size_t>(i)] = std::min(buffer.used[p], static_cast<uint16_t>(keep));
    }
    buffer = std::move(resized);
}

void TerminalScreen::pushMainTopRows(int count) {
    // Row 0 goes first, so the scrollback stays ordered from oldest to newest.
    for (int i = 0; i < count; ++i) pushToScrollback(m_main, i);
}

int TerminalScreen::resize(int rows, int cols, int cursorRow) {
    rows = std::clamp(rows, 1, maxDimension);
    cols = std::clamp(cols, 1, maxDimension);
    if (rows == m_rows && cols == m_cols) return 0;
    const int oldRows = m_rows;
    int topShift = 0;  // > 0: rows leave at the top; < 0: scrollback lines come back at the top
    int pulled = 0;
    if (rows < oldRows) {
        const int drop = oldRows - rows;
        const int below = std::max(0, oldRows - 1 - cursorRow);
        // Rows below the cursor are given up first. Going from 24 to 20 rows with the cursor in
        // row 22, one row is dropped at the bottom and three leave at the top; with the cursor in
        // row 10, nothing moves.
        topShift = drop - std::min(drop, below);
        if (!m_altActive) pushMainTopRows(topShift);
    } else if (rows > oldRows && !m_altActive) {
        pulled = std::min(rows - oldRows, static_cast<int>(m_scrollback.size()));
        topShift = -pulled;
    }
    // While the alternate screen is active, the returned shift applies to it alone, and its rows
    // never reach the scrollback.
    int mainShift = m_altActive ? 0 : topShift;
    if (m_altActive && rows < oldRows) {
        // The main screen behind the alternate one keeps its last used rows; rows above go to the
        // scrollback as they would have on the main screen itself.
        int lastUsed = oldRows - 1;
        while (lastUsed >= 0) {
            const TerminalCell* cells = rowOf(m_main, lastUsed);
            if (!std::all_of(cells, cells + m_cols, TerminalScrollback::isTrimmable)) break;
            --lastUsed;
        }
        // From 24 to 20 rows with row 21 the last one used, two rows leave the main screen. If the
        // used rows fit, the value is negative and clamps to 0.
        mainShift = std::clamp(lastUsed + 1 - rows, 0, oldRows - rows);
        pushMainTopRows(mainShift);
    }
    resizeBuffer(m_main, rows, cols, mainShift);
    resizeBuffer(m_alt, rows, cols, m_altActive ? topShift : 0);
    m_rows = rows;
    m_cols = cols;
    std::vector<TerminalCell> restored;
    for (int i = 0; i < pulled; ++i) {
        const std::size_t index = m_scrollback.size() - static_cast<std::size_t>(pulled - i);
        m_scrollback.inflate(index, m_cols, restored);
        std::copy(restored.begin(), restored.end(), rowOf(m_main, i));
        m_main.wrapped[static_cast<std::size_t>(i)] = m_scrollback.isWrapped(index);
        // The restored text may reach any column, so the whole row counts as used.
        m_main.used[static_cast<std::size_t>(i)] = static_cast<uint16_t>(m_cols);
    }
    for (int i = 0; i < pulled; ++i) m_scrollback.popNewest();
    m_damage.assign(static_cast<std::size_t>(rows), 1);
    m_anyDamage = true;
    return topShift;
}

// ---- lines ----

std::vector<TerminalCell> TerminalScreen::lineCells(int line) const {
    std::vector<TerminalCell> cells;
    if (line < 0) {
        // With 10 lines stored, -1 is index 9 and -10 index 0; -11 falls before the oldest line
        // and gives a blank row, as does a line below the screen.
        const long index = static_cast<long>(m_scrollback.size()) + line;
        if (index < 0) return std::vector<TerminalCell>(static_cast<std::size_t>(m_cols));
        m_scrollback.inflate(static_cast<std::size_t>(index), m_cols, cells);
        return cells;
    }
    if (line >= m_rows) return std::vector<TerminalCell>(static_cast<std::size_t>(m_cols));
    // In this const method the const overload of row is chosen, so reading a line does not mark it
    // as used.
    const TerminalCell* r = row(line);
    return std::vector<TerminalCell>(r, r + m_cols);
}

// Uses the same line numbers as lineCells; a line outside the stored range counts as not wrapped.
bool TerminalScreen::isLineWrapped(int line) const {
    if (line < 0) {
        const long index = static_cast<long>(m_scrollback.size()) + line;
        return index >= 0 && m_scrollback.isWrapped(static_cast<std::size_t>(index));
    }
    return line < m_rows && isRowWrapped(line);
}

}  // namespace cobaltine
