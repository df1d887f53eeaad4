#pragma once

#include "CobaltineKit/Terminal/TerminalCell.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cobaltine {

// Characters of more than one code point (a letter with its combining marks, an emoji sequence) are
// kept once here, and a cell holds `TerminalCell::clusterBit` with their index. The table is bounded:
// past `limit` only a character's first code point stays. Owned by TerminalEngine, on its thread.
class TerminalClusters {
public:
    static constexpr std::size_t limit = 65536;

    // The cell character for `count` code points (each made valid first).
    char32_t intern(const uint32_t* chars, int count);
    char32_t intern(std::u32string text);
    // The code points of a cell: none for a blank, U+FFFD for an index the table does not hold.
    std::u32string text(const TerminalCell& cell) const;
    // The code points behind a cell character with `clusterBit` set, without a copy; valid until the
    // next intern.
    std::u32string_view clusterText(char32_t ch) const;
    // The cell character for `ch` (a code point or a cluster) followed by `mark`: remembered, so a
    // sequence that recurs costs one lookup of two numbers.
    char32_t append(char32_t ch, char32_t mark);

private:
    std::vector<std::u32string> m_clusters;
    std::unordered_map<std::u32string, uint32_t> m_index;
    std::unordered_map<uint64_t, char32_t> m_appended;
};

}  // namespace cobaltine
