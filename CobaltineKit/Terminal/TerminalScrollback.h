#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"
#include "CobaltineKit/Terminal/TerminalClusters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cobaltine {

// The lines that scrolled off the top of a terminal's main screen, oldest first, each kept compact:
// its text as UTF-8 and its styles as runs, without trailing blanks. Once the limit is reached the
// oldest line goes and its storage is reused for the newest. Owned by TerminalScreen, on its thread.
class TerminalScrollback {
public:
    // `clusters` holds the cells' multi-code-point characters and outlives the scrollback.
    TerminalScrollback(TerminalClusters& clusters, int limit);

    int limit() const { return static_cast<int>(m_limit); }
    std::size_t size() const { return m_count; }
    // Lines ever pushed, those since dropped included.
    std::uint64_t pushedCount() const { return m_pushed; }

    // Adds `count` cells as the newest line; nothing when the limit is 0.
    void push(const TerminalCell* cells, int count, bool wrapped) { push(cells, count, count, wrapped); }
    // The same where every cell from `used` on is known to be untouched (all bytes zero).
    void push(const TerminalCell* cells, int count, int used, bool wrapped);
    // The cells of line `index` (0 the oldest), `cols` wide: cut, or padded with blanks.
    void inflate(std::size_t index, int cols, std::vector<TerminalCell>& out) const;
    bool isWrapped(std::size_t index) const { return line(index).wrapped; }
    // Replaces the cells of line `index`; its wrap mark stays.
    void replace(std::size_t index, const TerminalCell* cells, int count);
    // Drops the newest line (it went back onto the screen).
    void popNewest() { --m_count; }
    // Drops every line (the count of lines ever pushed stays).
    void clear() {
        m_count = 0;
        m_start = 0;
    }
    // Bytes the lines hold, reserved storage included.
    std::size_t memoryBytes() const;

    // A blank that shows nothing but the default background: a line may end without it.
    static bool isTrimmable(const TerminalCell& cell);

private:
    // In a run's attributes (where a cell's own would say "second half"): each character takes as many
    // cells as the width table says, not one each or two each as the wide bit says.
    static constexpr uint16_t naturalWidths = TerminalCell::wideTail;

    struct Run {
        uint16_t cells;
        uint16_t attrs;
        uint16_t link;
        uint16_t clusterBytes;  // non-zero: the run is one character of this many bytes
        TerminalColor fg;
        TerminalColor bg;
        TerminalColor ul;
    };
    struct Line {
        std::string text;  // UTF-8, one character per glyph; blanks as spaces
        std::vector<Run> runs;
        bool wrapped = false;
    };

    Line& line(std::size_t index) { return m_lines[(m_start + index) % m_lines.size()]; }
    const Line& line(std::size_t index) const { return m_lines[(m_start + index) % m_lines.size()]; }
    Line& pushSlot();
    void compactInto(const TerminalCell* cells, int count, int untouchedFrom, bool wrapped, Line& out) const;
    static int usedCells(const TerminalCell* cells, int count);
    static Run runOf(const TerminalCell& cell, uint16_t attrs, int cells, uint16_t clusterBytes);

    TerminalClusters& m_clusters;
    std::size_t m_limit;
    std::vector<Line> m_lines;
    std::size_t m_start = 0;
    std::size_t m_count = 0;
    std::uint64_t m_pushed = 0;
    // Room a line is compacted in before it takes a copy of just what it needs.
    mutable std::string m_textScratch;
    mutable std::vector<Run> m_runScratch;
};

}  // namespace cobaltine
