#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalClusters.h"
#include "CobaltineKit/Terminal/TerminalScrollback.h"

#include <cstdint>
#include <vector>

namespace cobaltine {

// The cells of a terminal: the main and the alternate screen, the main screen's scrollback, which
// rows continue the row above (a wrap), and which rows changed since they were last taken. Rows are
// addressed through a row map, so scrolling a full-width region moves row indices, never cells.
// Edits are in screen coordinates and already clipped by the caller (VtState); a wide character cut
// in half by an edit loses both halves. Each row knows how far it is used: every cell from there to
// its end is untouched (all bytes zero), so clearing and compacting a row never look past it.
// Owned by the terminal engine, on its thread.
class TerminalScreen {
public:
    static constexpr int maxDimension = 4096;

    TerminalScreen(int rows, int cols, int scrollbackLines);

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    bool isAltActive() const { return m_altActive; }
    // Switches buffers; neither is cleared.
    void setAltActive(bool alt);

    // A row to change anywhere: all of it counts as used from then on.
    TerminalCell* row(int screenRow) {
        markUsed(screenRow, m_cols);
        return rowOf(*m_buf, screenRow);
    }
    const TerminalCell* row(int screenRow) const { return rowOf(*m_buf, screenRow); }
    // A row for a writer that reports with markUsed how far it wrote (the text paths).
    TerminalCell* writableRow(int screenRow) { return rowOf(*m_buf, screenRow); }
    // Cells before `end` of a row may now hold something.
    void markUsed(int screenRow, int end) {
        uint16_t& used = m_buf->used[physical(screenRow)];
        if (end > used) used = static_cast<uint16_t>(end);
    }
    // Where a row's untouched cells begin: a bound, not the end of its text (blanks may precede it).
    int usedCols(int screenRow) const { return m_buf->used[physical(screenRow)]; }
    bool isRowWrapped(int screenRow) const { return m_buf->wrapped[physical(screenRow)]; }
    void setRowWrapped(int screenRow, bool wrapped) { m_buf->wrapped[physical(screenRow)] = wrapped; }

    // Damage, per screen row.
    void damage(int screenRow) {
        m_damage[static_cast<std::size_t>(screenRow)] = 1;
        m_anyDamage = true;
    }
    void damageRows(int first, int last);  // inclusive, clipped
    void damageAll() { damageRows(0, m_rows - 1); }
    bool hasDamage() const { return m_anyDamage; }
    std::vector<int> takeDamagedRows();

    // Rows [top, bottom) move up by `count`; on the main screen, with `keep`, rows that leave from row 0
    // go to the scrollback. New rows are `blank`.
    void scrollUp(int top, int bottom, int count, const TerminalCell& blank, bool keep = true);
    void scrollDown(int top, int bottom, int count, const TerminalCell& blank);
    // The same inside the columns [left, right) only (left and right margins); nothing is kept.
    void scrollRectUp(int top, int bottom, int left, int right, int count, const TerminalCell& blank);
    void scrollRectDown(int top, int bottom, int left, int right, int count, const TerminalCell& blank);
    // Cells [col, right) of a row move right (insert) or left (delete) by `count`.
    void insertCells(int screenRow, int col, int right, int count, const TerminalCell& blank);
    void deleteCells(int screenRow, int col, int right, int count, const TerminalCell& blank);
    // Cells [from, to) become `blank`; `selective` spares protected cells. Erasing a whole row ends its wrap.
    void erase(int screenRow, int from, int to, const TerminalCell& blank, bool selective = false);
    // Before cells [from, to) are overwritten: the halves of wide characters the range cuts become blanks.
    void splitWide(int screenRow, int from, int to);

    // New size, content kept as it is (no reflow). Rows leave or return at the top so that
    // `cursorRow` keeps its text; returns how many rows moved up (negative: down).
    int resize(int rows, int cols, int cursorRow);

    // Scrollback.
    TerminalScrollback& scrollback() { return m_scrollback; }
    const TerminalScrollback& scrollback() const { return m_scrollback; }
    TerminalClusters& clusters() { return m_clusters; }
    const TerminalClusters& clusters() const { return m_clusters; }
    // Cells of any line (scrollback: line < 0, -1 the newest), `cols()` wide.
    std::vector<TerminalCell> lineCells(int line) const;
    bool isLineWrapped(int line) const;

private:
    struct Buffer {
        std::vector<TerminalCell> cells;  // physical rows
        std::vector<int> rowMap;          // screen row -> physical row
        std::vector<uint8_t> wrapped;     // per physical row
        std::vector<uint16_t> used;       // per physical row: cells from here on are all zero
    };

    std::size_t physical(int screenRow) const {
        return static_cast<std::size_t>(m_buf->rowMap[static_cast<std::size_t>(screenRow)]);
    }
    TerminalCell* rowOf(Buffer& buffer, int screenRow) const {
        return &buffer.cells[static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(screenRow)]) *
                             static_cast<std::size_t>(m_cols)];
    }
    const TerminalCell* rowOf(const Buffer& buffer, int screenRow) const {
        return &buffer.cells[static_cast<std::size_t>(buffer.rowMap[static_cast<std::size_t>(screenRow)]) *
                             static_cast<std::size_t>(m_cols)];
    }
    void makeBuffer(Buffer& buffer, int rows, int cols) const;
    void resizeBuffer(Buffer& buffer, int newRows, int newCols, int topShift);
    void pushMainTopRows(int count);
    void clearRow(int screenRow, const TerminalCell& blank);
    void pushToScrollback(const Buffer& buffer, int screenRow);
    void repairWide(TerminalCell* cells, int col);

    int m_rows;
    int m_cols;
    Buffer m_main;
    Buffer m_alt;
    Buffer* m_buf = &m_main;
    bool m_altActive = false;
    std::vector<uint8_t> m_damage;
    bool m_anyDamage = true;
    TerminalClusters m_clusters;
    TerminalScrollback m_scrollback;
};

}  // namespace cobaltine
